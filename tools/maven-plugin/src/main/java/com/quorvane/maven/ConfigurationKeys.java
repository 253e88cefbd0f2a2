// The settings a configuration file writes, found line by line as TOML lays
// them out (table headers, keys at a line's start; multi-line strings and
// comments passed over), so that the plugin can say which of them its own
// settings replace. Not a TOML reader: quorvane-pack reads the file.
package com.quorvane.maven;

import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

final class ConfigurationKeys {
    private static final Pattern TABLE = Pattern.compile("^\\s*\\[\\[?\\s*([^\\]]+?)\\s*\\]\\]?\\s*(#.*)?$");
    private static final Pattern KEY = Pattern.compile("^\\s*([A-Za-z0-9_.\\- \"']+?)\\s*=\\s*(.*)$");

    private ConfigurationKeys() {
    }

    /** Each setting's full name (table.key, an array of tables by its name) and the line it is on. */
    static Map<String, Integer> read(List<String> lines) {
        Map<String, Integer> keys = new LinkedHashMap<>();
        String table = "";
        String openString = null;
        for (int i = 0; i < lines.size(); i++) {
            String line = i == 0 && lines.get(0).startsWith("\uFEFF") ? lines.get(0).substring(1) : lines.get(i);
            if (openString != null) {
                openString = line.contains(openString) ? null : openString;
                continue;
            }
            if (line.trim().startsWith("#") || line.trim().isEmpty()) {
                continue;
            }
            Matcher header = TABLE.matcher(line);
            if (header.matches()) {
                table = name(header.group(1));
                keys.putIfAbsent(table, i + 1);
                continue;
            }
            Matcher key = KEY.matcher(line);
            if (key.matches()) {
                String full = table.isEmpty() ? name(key.group(1)) : table + "." + name(key.group(1));
                keys.putIfAbsent(full, i + 1);
                openString = openedString(key.group(2));
            }
        }
        return keys;
    }

    /** The first line of the file's that sets key or a part of it, or 0. */
    static int lineOf(Map<String, Integer> keys, String key) {
        for (Map.Entry<String, Integer> entry : keys.entrySet()) {
            if (entry.getKey().equals(key) || entry.getKey().startsWith(key + ".")) {
                return entry.getValue();
            }
        }
        return 0;
    }

    // a . b, "a".b: the dotted name without blanks and simple quotes.
    private static String name(String dotted) {
        StringBuilder out = new StringBuilder();
        for (String part : dotted.split("\\.")) {
            String bare = part.trim();
            if (bare.length() >= 2 && (bare.startsWith("\"") || bare.startsWith("'"))) {
                bare = bare.substring(1, bare.length() - 1);
            }
            out.append(out.length() == 0 ? "" : ".").append(bare);
        }
        return out.toString();
    }

    // A value that opens a multi-line string and does not close it on its line: its delimiter.
    private static String openedString(String value) {
        for (String delimiter : new String[] {"\"\"\"", "'''"}) {
            if (value.startsWith(delimiter) && !value.substring(3).contains(delimiter)) {
                return delimiter;
            }
        }
        return null;
    }
}
