// TOML values for quorvane-pack's --set arguments: the strings and lists
// the plugin hands the tool, escaped so that any text arrives as written.
package com.quorvane.maven;

import java.util.List;

final class TomlText {
    private TomlText() {
    }

    /**
     * A basic string of ASCII: quotes and backslashes escaped, control
     * characters and every character outside ASCII as \\uXXXX or
     * \\UXXXXXXXX, so that the argument arrives whole whatever code page
     * the JVM passes arguments in (a C locale turns "ü" into "?").
     */
    static String string(String text) {
        StringBuilder out = new StringBuilder(text.length() + 2);
        out.append('"');
        text.codePoints().forEach(c -> {
            if (c == '"' || c == '\\') {
                out.append('\\').appendCodePoint(c);
            } else if (c >= 0x20 && c < 0x7F) {
                out.appendCodePoint(c);
            } else if (c <= 0xFFFF) {
                out.append(String.format("\\u%04X", c));
            } else {
                out.append(String.format("\\U%08X", c));
            }
        });
        return out.append('"').toString();
    }

    /** An array of basic strings. */
    static String stringList(List<String> texts) {
        StringBuilder out = new StringBuilder("[");
        for (int i = 0; i < texts.size(); i++) {
            out.append(i == 0 ? "" : ", ").append(string(texts.get(i)));
        }
        return out.append(']').toString();
    }

    /** One --set argument: TABLE.KEY=VALUE, the value already TOML. */
    static String setting(String key, String tomlValue) {
        return key + "=" + tomlValue;
    }
}
