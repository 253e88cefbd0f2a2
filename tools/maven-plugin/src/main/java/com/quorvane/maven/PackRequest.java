// What one build asks of quorvane-pack: the project's facts and the
// plugin's parameters, as PackArguments turns them into the tool's
// arguments.
package com.quorvane.maven;

import java.io.File;
import java.util.ArrayList;
import java.util.List;

final class PackRequest {
    /** The configuration file, or null: the jar then packs alone. */
    File configuration;
    File jar;
    /** The outputs' name: the plugin's name, or the project's artifactId. */
    String name;
    /** Whether name was given, and so goes into the configuration. */
    boolean nameGiven;
    String mainClass;
    File icon;
    String projectVersion;
    String vendor;
    String upgradeCode;
    String architecture;
    /** The folder the runtime libraries were copied into, and their file names in order. */
    File libDirectory;
    List<String> libraries = new ArrayList<>();
    /** Class path entries of the user's, after the libraries. */
    List<String> classPath = new ArrayList<>();
    /** More --set arguments of the user's, applied last. */
    List<String> settings = new ArrayList<>();
    File outputDirectory;

    /**
     * Why a name cannot name the outputs, or null: it must be one file
     * name in the build directory (quorvane-pack checks what Windows takes).
     */
    static String refusedName(String name) {
        if (name.isEmpty() || name.equals(".") || name.equals("..")) {
            return "'" + name + "' names no file";
        }
        for (int i = 0; i < name.length(); i++) {
            char c = name.charAt(i);
            if (c == '/' || c == '\\' || c == ':' || c < 0x20 || c == 0x7F) {
                return "'" + name + "' holds " + (c < 0x20 || c == 0x7F ? "a control character" : "'" + c + "'")
                        + ": the outputs lie in the build directory, by this name";
            }
        }
        return null;
    }

    File output(PackKind kind) {
        return new File(outputDirectory, name + kind.ending);
    }
}
