// The goal pack: the project's jar and its runtime dependencies packed by
// quorvane-pack into the kinds asked for, in the build directory.
package com.quorvane.maven;

import java.io.File;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.util.ArrayList;
import java.util.HashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.jar.JarFile;
import java.util.jar.Manifest;
import org.apache.maven.artifact.Artifact;
import org.apache.maven.plugin.AbstractMojo;
import org.apache.maven.plugin.MojoExecutionException;
import org.apache.maven.plugin.MojoFailureException;
import org.apache.maven.plugins.annotations.LifecyclePhase;
import org.apache.maven.plugins.annotations.Mojo;
import org.apache.maven.plugins.annotations.Parameter;
import org.apache.maven.plugins.annotations.ResolutionScope;
import org.apache.maven.project.MavenProject;

/**
 * Packs the project's jar into Quorvane launchers and installers with
 * quorvane-pack: its runtime dependencies copied into lib/ beside them and
 * named on the class path, its version as the version block's and the
 * MSI's, the configuration file's settings and this goal's parameters.
 */
@Mojo(name = "pack", defaultPhase = LifecyclePhase.PACKAGE, threadSafe = true,
        requiresDependencyResolution = ResolutionScope.RUNTIME)
public class PackMojo extends AbstractMojo {
    private static final String DEFAULT_CONFIGURATION = "src/main/quorvane/app.toml";
    // Folders of the build directory that an application's folder must not replace.
    private static final String[] BUILD_FOLDERS = {"classes", "test-classes", "lib", "generated-sources",
        "generated-test-sources", "maven-archiver", "maven-status", "surefire-reports"};

    @Parameter(defaultValue = "${project}", readonly = true, required = true)
    private MavenProject project;

    /** The configuration file (docs/pack.md); without one, the jar packs alone with the parameters below. */
    @Parameter(property = "quorvane.configuration", defaultValue = "${project.basedir}/" + DEFAULT_CONFIGURATION)
    private File configuration;

    /** quorvane-pack: a name looked up on the PATH, or a path (relative to the project's folder). */
    @Parameter(property = "quorvane.pack", defaultValue = PackTool.DEFAULT_NAME)
    private String packTool;

    /** What to write: exe, console, image, zip, msi. */
    @Parameter(property = "quorvane.kinds", defaultValue = "exe")
    private List<String> kinds;

    /** The outputs' name (App: App.exe, App-console.exe, App.msi), the product's and the installer's. */
    @Parameter(property = "quorvane.name")
    private String name;

    /** The class to run; without it the jar runs with java -jar (with libraries: its manifest's Main-Class). */
    @Parameter(property = "quorvane.mainClass")
    private String mainClass;

    /** The application's icon: an .ico or a .png. */
    @Parameter(property = "quorvane.icon")
    private File icon;

    /** The version of the version block and of the MSI. */
    @Parameter(defaultValue = "${project.version}", readonly = true)
    private String projectVersion;

    /** The publisher: the version block's company and the MSI's vendor. */
    @Parameter(property = "quorvane.vendor", defaultValue = "${project.organization.name}")
    private String vendor;

    /** The MSI's upgrade code: made once, kept for every later version. */
    @Parameter(property = "quorvane.upgradeCode")
    private String upgradeCode;

    /** x86 (the default) or x64: the launchers and the package for a 64-bit runtime. */
    @Parameter(property = "quorvane.architecture")
    private String architecture;

    /** Class path entries after the libraries' (%EXEDIR%\plugins\*.jar). */
    @Parameter
    private List<String> classPath;

    /** More settings, TABLE.KEY=VALUE with the value in TOML, as quorvane-pack's --set; applied last. */
    @Parameter
    private List<String> settings;

    @Parameter(defaultValue = "${project.build.directory}", readonly = true)
    private File outputDirectory;

    @Parameter(property = "quorvane.skip", defaultValue = "false")
    private boolean skip;

    @Override
    public void execute() throws MojoExecutionException, MojoFailureException {
        if (skip) {
            getLog().info("quorvane: skipped");
            return;
        }
        List<PackKind> chosen = chosenKinds();
        File tool = PackTool.locate(packTool, project.getBasedir(), System.getenv("PATH"), System.getenv("PATHEXT"));
        if (tool == null) {
            throw new MojoExecutionException(PackTool.missing(packTool, project.getBasedir(), System.getenv("PATH")));
        }
        PackRequest request = request();
        File image = request.output(PackKind.IMAGE);
        if (chosen.contains(PackKind.IMAGE) && isBuildFolder(image.getName())) {
            throw new MojoExecutionException("quorvane: the application's folder would be " + image
                    + ", a folder of the build; give the plugin another <name>");
        }
        Map<String, Integer> fileKeys = request.configuration == null ? null : fileKeys(request.configuration);
        Set<String> replaced = new HashSet<>();
        for (PackKind kind : chosen) {
            if (fileKeys != null) {
                warnOfReplacedSettings(request, kind, fileKeys, replaced);
            }
            pack(tool, request, kind);
        }
    }

    private List<PackKind> chosenKinds() throws MojoExecutionException {
        List<PackKind> chosen = new ArrayList<>();
        for (String text : kinds) {
            PackKind kind = PackKind.named(text.trim());
            if (kind == null) {
                throw new MojoExecutionException("quorvane: kinds: no kind '" + text + "'; the kinds: " + PackKind.names());
            }
            if (!chosen.contains(kind)) {
                chosen.add(kind);
            }
        }
        return chosen;
    }

    private PackRequest request() throws MojoExecutionException {
        PackRequest request = new PackRequest();
        request.jar = project.getArtifact().getFile();
        if (request.jar == null || !request.jar.isFile()) {
            throw new MojoExecutionException("quorvane: the project has no jar to pack yet (packaging "
                    + project.getPackaging() + "); the goal runs in the package phase, after the jar is made");
        }
        request.configuration = configurationFile();
        request.nameGiven = name != null;
        request.name = name != null ? name : project.getArtifactId();
        String refusal = PackRequest.refusedName(request.name);
        if (refusal != null) {
            throw new MojoExecutionException("quorvane: name: " + refusal);
        }
        request.icon = icon;
        request.projectVersion = projectVersion;
        if (ProjectVersion.fileVersion(projectVersion) == null) {
            throw new MojoExecutionException("quorvane: the project's version '" + projectVersion
                    + "' begins with no number, which the version block and the MSI need (1.2.0, 1.2.0-SNAPSHOT)");
        }
        request.vendor = vendor;
        request.upgradeCode = upgradeCode;
        request.architecture = architecture;
        request.outputDirectory = outputDirectory;
        request.libDirectory = new File(outputDirectory, "lib");
        request.libraries = copyLibraries(request.libDirectory);
        request.mainClass = mainClass;
        if (mainClass == null && request.configuration == null && !request.libraries.isEmpty()) {
            // The class path needs a main class: java -jar reads only the manifest's.
            request.mainClass = manifestMainClass(request.jar);
        }
        if (classPath != null) {
            request.classPath.addAll(classPath);
        }
        if (settings != null) {
            request.settings.addAll(settings);
        }
        return request;
    }

    private File configurationFile() throws MojoExecutionException {
        if (configuration.isFile()) {
            return configuration;
        }
        if (!configuration.equals(new File(project.getBasedir(), DEFAULT_CONFIGURATION))) {
            throw new MojoExecutionException("quorvane: configuration " + configuration + " is no file");
        }
        return null;
    }

    private List<String> copyLibraries(File folder) throws MojoExecutionException {
        List<RuntimeLibraries.Library> libraries = new ArrayList<>();
        for (Artifact artifact : project.getArtifacts()) {
            boolean runtime = Artifact.SCOPE_COMPILE.equals(artifact.getScope())
                    || Artifact.SCOPE_RUNTIME.equals(artifact.getScope());
            if (runtime && artifact.getArtifactHandler().isAddedToClasspath() && artifact.getFile() != null) {
                libraries.add(new RuntimeLibraries.Library(artifact.getFile(), artifact.getId()));
            }
        }
        if (libraries.isEmpty()) {
            return new ArrayList<>();
        }
        String refusal = RuntimeLibraries.refusal(libraries);
        if (refusal != null) {
            throw new MojoExecutionException("quorvane: " + refusal);
        }
        try {
            List<String> names = RuntimeLibraries.copy(libraries, folder);
            getLog().info("quorvane: the runtime libraries in " + folder + ": " + String.join(", ", names));
            return names;
        } catch (IOException e) {
            throw new MojoExecutionException("quorvane: copying the runtime libraries into " + folder + ": " + e, e);
        }
    }

    private static Map<String, Integer> fileKeys(File file) {
        try {
            return ConfigurationKeys.read(Files.readAllLines(file.toPath(), StandardCharsets.UTF_8));
        } catch (IOException e) {
            // quorvane-pack reads it and says what is wrong with it.
            return null;
        }
    }

    /** A warning for each setting of the file's that the plugin's own replaces, once per build. */
    private void warnOfReplacedSettings(PackRequest request, PackKind kind, Map<String, Integer> fileKeys,
            Set<String> warned) {
        for (String setting : PackArguments.projectSettings(request, kind)) {
            String key = setting.substring(0, setting.indexOf('='));
            int line = ConfigurationKeys.lineOf(fileKeys, key);
            if (line > 0 && warned.add(key)) {
                getLog().warn(request.configuration.getName() + ":" + line + ": " + key
                        + ": replaced by the plugin's (from the pom: --set " + setting + "); leave it out of the file");
            }
        }
    }

    private static String manifestMainClass(File jar) throws MojoExecutionException {
        try (JarFile file = new JarFile(jar)) {
            Manifest manifest = file.getManifest();
            String main = manifest == null ? null : manifest.getMainAttributes().getValue("Main-Class");
            if (main == null || main.isBlank()) {
                throw new MojoExecutionException("quorvane: " + jar.getName() + "'s manifest names no Main-Class,"
                        + " and the class path of the runtime libraries needs one: give <mainClass>");
            }
            return main.trim();
        } catch (IOException e) {
            throw new MojoExecutionException("quorvane: reading " + jar + ": " + e, e);
        }
    }

    private static boolean isBuildFolder(String folder) {
        for (String name : BUILD_FOLDERS) {
            if (name.equalsIgnoreCase(folder)) {
                return true;
            }
        }
        return false;
    }

    private void pack(File tool, PackRequest request, PackKind kind) throws MojoExecutionException, MojoFailureException {
        List<String> args = PackArguments.forKind(request, kind);
        getLog().info("quorvane: " + kind.name + ": " + PackTool.shellText(tool, args));
        int status;
        try {
            status = PackTool.run(tool, args, project.getBasedir(), line -> getLog().info(line));
        } catch (IOException e) {
            throw new MojoExecutionException("quorvane: running " + tool + ": " + e, e);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            throw new MojoExecutionException("quorvane: interrupted while " + tool + " ran", e);
        }
        if (status != 0) {
            throw new MojoFailureException("quorvane: quorvane-pack wrote no " + request.output(kind).getName()
                    + " (exit status " + status + "): its messages are above");
        }
    }
}
