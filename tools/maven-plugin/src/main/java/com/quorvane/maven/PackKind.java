// What the plugin writes into the build directory, one quorvane-pack run
// each: the launcher, the console launcher, the application's folder, its
// zip and its MSI.
package com.quorvane.maven;

// (Not named Kind: Maven would take it for the type of the <kind> elements
// of <kinds>.)
enum PackKind {
    EXE("exe", null, ".exe"),
    CONSOLE("console", null, "-console.exe"),
    IMAGE("image", "image", ""),
    ZIP("zip", "zip", ".zip"),
    MSI("msi", "msi", ".msi");

    final String name;
    /** quorvane-pack's --kind, or null for an executable (its default kind). */
    final String toolKind;
    /** What follows the name in the output's file name. */
    final String ending;

    PackKind(String name, String toolKind, String ending) {
        this.name = name;
        this.toolKind = toolKind;
        this.ending = ending;
    }

    /** The application's folder, its zip and its MSI read [installer]. */
    boolean isInstaller() {
        return toolKind != null;
    }

    static PackKind named(String name) {
        for (PackKind kind : values()) {
            if (kind.name.equals(name)) {
                return kind;
            }
        }
        return null;
    }

    static String names() {
        StringBuilder out = new StringBuilder();
        for (PackKind kind : values()) {
            out.append(out.length() == 0 ? "" : ", ").append(kind.name);
        }
        return out.toString();
    }
}
