// The project's version as the launcher's version block and the MSI take
// it: the number it begins with as file_version, the whole as
// product_version.
package com.quorvane.maven;

import java.util.regex.Matcher;
import java.util.regex.Pattern;

final class ProjectVersion {
    // One to four numbers joined by dots, as [version] file_version takes them.
    private static final Pattern LEADING_NUMBER = Pattern.compile("^(\\d+(?:\\.\\d+){0,3})");

    private ProjectVersion() {
    }

    /**
     * The file version of a project version ("1.4.2-SNAPSHOT" gives
     * "1.4.2"), or null when it begins with no number.
     */
    static String fileVersion(String projectVersion) {
        Matcher m = LEADING_NUMBER.matcher(projectVersion);
        return m.find() ? m.group(1) : null;
    }
}
