// Finding quorvane-pack (a path, or a name looked up on the PATH) and
// running it, its messages passed on to Maven's log.
package com.quorvane.maven;

import java.io.BufferedReader;
import java.io.File;
import java.io.IOException;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import java.util.function.Consumer;

final class PackTool {
    static final String DEFAULT_NAME = "quorvane-pack";

    private PackTool() {
    }

    /**
     * The tool: a value with a folder in it is a path (relative to the
     * project's folder), a bare name is looked up on the PATH (with the
     * endings of PATHEXT on Windows). Null when it is not there; missing()
     * says why.
     */
    static File locate(String tool, File baseDirectory, String path, String pathExt) {
        if (tool.contains("/") || tool.contains("\\")) {
            File file = new File(tool);
            file = file.isAbsolute() ? file : new File(baseDirectory, tool);
            return file.isFile() ? file : null;
        }
        List<String> endings = new ArrayList<>();
        endings.add("");
        if (pathExt != null) {
            for (String ending : pathExt.split(";")) {
                if (!ending.isEmpty()) {
                    endings.add(ending.toLowerCase(java.util.Locale.ROOT));
                }
            }
        }
        for (String folder : (path == null ? "" : path).split(File.pathSeparator)) {
            if (folder.isEmpty()) {
                continue;
            }
            for (String ending : endings) {
                File candidate = new File(folder, tool + ending);
                if (candidate.isFile() && candidate.canExecute()) {
                    return candidate;
                }
            }
        }
        return null;
    }

    static String missing(String tool, File baseDirectory, String path) {
        String how = "name it with <packTool> in the plugin's configuration or -Dquorvane.pack=FILE";
        if (tool.contains("/") || tool.contains("\\")) {
            File file = new File(tool).isAbsolute() ? new File(tool) : new File(baseDirectory, tool);
            return "quorvane-pack: " + file + " (packTool) is no file; build or install quorvane-pack there, or " + how;
        }
        return "quorvane-pack: no " + tool + " on the PATH (" + path + "); install quorvane-pack (the Debian package,"
                + " or build/pack/quorvane-pack of a Quorvane build) and put its folder on the PATH, or " + how;
    }

    /** Runs the tool in folder; each line it prints goes to log. Returns its exit status. */
    static int run(File tool, List<String> args, File folder, Consumer<String> log)
            throws IOException, InterruptedException {
        List<String> command = new ArrayList<>();
        command.add(tool.getAbsolutePath());
        command.addAll(args);
        Process process = new ProcessBuilder(command).directory(folder).redirectErrorStream(true).start();
        process.getOutputStream().close();
        try (BufferedReader lines = new BufferedReader(
                new InputStreamReader(process.getInputStream(), StandardCharsets.UTF_8))) {
            for (String line = lines.readLine(); line != null; line = lines.readLine()) {
                log.accept(line);
            }
        }
        return process.waitFor();
    }

    /** The command as a POSIX shell would take it, for the log. */
    static String shellText(File tool, List<String> args) {
        StringBuilder out = new StringBuilder(quoted(tool.getPath()));
        for (String arg : args) {
            out.append(' ').append(quoted(arg));
        }
        return out.toString();
    }

    private static String quoted(String arg) {
        return arg.matches("[A-Za-z0-9_./=:%+-]+") ? arg : "'" + arg.replace("'", "'\\''") + "'";
    }
}
