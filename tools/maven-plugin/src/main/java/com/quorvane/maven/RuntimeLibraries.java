// The project's runtime dependencies, copied into lib/ beside the
// launchers: the class path the plugin writes names each of them.
package com.quorvane.maven;

import java.io.File;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.regex.Pattern;

final class RuntimeLibraries {
    // A name the launcher's class path takes as it is: no ';' (the
    // separator), no '"', no '%' (a reference the launcher would expand),
    // nothing Windows refuses in a file name.
    private static final Pattern PLAIN_NAME = Pattern.compile("[A-Za-z0-9][A-Za-z0-9._+-]*\\.jar");

    private RuntimeLibraries() {
    }

    /** A library's file, and the name it has in lib/. */
    static final class Library {
        final File file;
        final String coordinates;

        Library(File file, String coordinates) {
            this.file = file;
            this.coordinates = coordinates;
        }
    }

    /**
     * Why these libraries cannot go into one lib/ as they are, or null: a
     * name the class path cannot hold, or two of one name (Windows' names
     * ignore case).
     */
    static String refusal(List<Library> libraries) {
        Map<String, String> taken = new HashMap<>();
        for (Library library : libraries) {
            String name = library.file.getName();
            if (!PLAIN_NAME.matcher(name).matches()) {
                return library.coordinates + ": its file " + name + " is no name the launcher's class path takes"
                        + " as it is (letters, digits, '.', '_', '+' and '-', ending in .jar)";
            }
            String before = taken.put(name.toLowerCase(Locale.ROOT), library.coordinates);
            if (before != null) {
                return library.coordinates + " and " + before + " are both " + name + " in lib/";
            }
        }
        return null;
    }

    /**
     * Copies each library into folder (made when missing), beside itself
     * first and renamed, so that no half-copied jar is left; returns their
     * names in order.
     */
    static List<String> copy(List<Library> libraries, File folder) throws IOException {
        List<String> names = new ArrayList<>();
        Files.createDirectories(folder.toPath());
        for (Library library : libraries) {
            Path target = folder.toPath().resolve(library.file.getName());
            Path partial = folder.toPath().resolve(library.file.getName() + ".partial");
            try {
                Files.copy(library.file.toPath(), partial, StandardCopyOption.REPLACE_EXISTING);
                Files.move(partial, target, StandardCopyOption.REPLACE_EXISTING, StandardCopyOption.ATOMIC_MOVE);
            } finally {
                Files.deleteIfExists(partial);
            }
            names.add(library.file.getName());
        }
        return names;
    }
}
