// quorvane-pack's arguments for one kind: the configuration file (or the
// jar alone), then --set for what the project knows (its jar, its version,
// the class path of lib/, the parameters given), the user's own --set last.
package com.quorvane.maven;

import java.util.ArrayList;
import java.util.List;

final class PackArguments {
    /** Where the launcher finds lib/: beside itself, in every kind. */
    static final String LIB_ENTRY_PREFIX = "%EXEDIR%\\lib\\";

    private PackArguments() {
    }

    static List<String> forKind(PackRequest request, PackKind kind) {
        List<String> args = new ArrayList<>();
        boolean packsJarAlone = request.configuration == null;
        args.add((packsJarAlone ? request.jar : request.configuration).getAbsolutePath());
        if (kind.toolKind != null) {
            args.add("--kind");
            args.add(kind.toolKind);
        }
        for (String setting : settings(request, kind)) {
            args.add("--set");
            args.add(setting);
        }
        // The outputs are this goal's own, in the build directory: each build
        // replaces the last one's (the tool never replaces an input).
        args.add("--force");
        args.add("-o");
        args.add(request.output(kind).getAbsolutePath());
        return args;
    }

    static List<String> settings(PackRequest request, PackKind kind) {
        List<String> out = projectSettings(request, kind);
        out.addAll(request.settings);
        return out;
    }

    /** What the plugin itself sets, from the project and its parameters: all but the user's own --set. */
    static List<String> projectSettings(PackRequest request, PackKind kind) {
        List<String> out = new ArrayList<>();
        boolean packsJarAlone = request.configuration == null;
        boolean ownName = request.nameGiven || packsJarAlone;
        if (!packsJarAlone) {
            out.add(TomlText.setting("archive.file", TomlText.string(request.jar.getAbsolutePath())));
        }
        if (request.icon != null) {
            out.add(TomlText.setting("icon", TomlText.string(request.icon.getAbsolutePath())));
        }
        if (request.mainClass != null) {
            out.add(TomlText.setting("application.main_class", TomlText.string(request.mainClass)));
        }
        List<String> classPath = new ArrayList<>();
        for (String library : request.libraries) {
            classPath.add(LIB_ENTRY_PREFIX + library);
        }
        classPath.addAll(request.classPath);
        if (!classPath.isEmpty()) {
            out.add(TomlText.setting("application.class_path", TomlText.stringList(classPath)));
        }
        if (kind == PackKind.CONSOLE) {
            out.add("application.console=true");
        }
        out.add(TomlText.setting("version.file_version",
                TomlText.string(ProjectVersion.fileVersion(request.projectVersion))));
        out.add(TomlText.setting("version.product_version", TomlText.string(request.projectVersion)));
        if (ownName) {
            out.add(TomlText.setting("version.product_name", TomlText.string(request.name)));
        }
        if (request.vendor != null) {
            out.add(TomlText.setting("version.company_name", TomlText.string(request.vendor)));
        }
        if (kind.isInstaller()) {
            if (ownName) {
                out.add(TomlText.setting("installer.name", TomlText.string(request.name)));
                out.add(TomlText.setting("installer.executable", TomlText.string(request.name + ".exe")));
            }
            if (request.vendor != null) {
                out.add(TomlText.setting("installer.vendor", TomlText.string(request.vendor)));
            }
            if (request.upgradeCode != null) {
                out.add(TomlText.setting("installer.upgrade_code", TomlText.string(request.upgradeCode)));
            }
            if (!request.libraries.isEmpty()) {
                out.add(TomlText.setting("installer.files", "[{ source = "
                        + TomlText.string(request.libDirectory.getAbsolutePath()) + ", target = \"lib\" }]"));
            }
        }
        if (request.architecture != null) {
            out.add(TomlText.setting("installer.architecture", TomlText.string(request.architecture)));
        }
        return out;
    }
}
