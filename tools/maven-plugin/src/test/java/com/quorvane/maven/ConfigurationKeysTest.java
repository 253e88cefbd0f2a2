// The settings of a configuration file that the plugin's own replace: where
// each is written, whatever TOML layout the file uses.
package com.quorvane.maven;

import static org.junit.Assert.assertEquals;

import java.util.Arrays;
import java.util.Map;
import org.junit.Test;

public class ConfigurationKeysTest {
    private static final String FILE = String.join("\n",
            "\uFEFFicon = \"app.ico\"          # 1",
            "[application]",
            "main_class = \"a.B\"",
            "  class_path = [\"x.jar\"]     # 4",
            "arguments = '''",
            "wait_for_exit = true (inside the string)",
            "'''",
            "# version.file_version = \"9\"",
            "[ version ]                   # 9",
            "\"product_version\" = \"1.0\"",
            "[[installer.files]]           # 11",
            "source = \"docs\"",
            "[installer]",
            "architecture = \"x64\"          # 14",
            "[jvm]",
            "options = \"\"\"-Da=1\"\"\"",
            "max_heap_mb = 512               # 17");

    @Test
    public void findsEachSettingWhereItIsWritten() {
        Map<String, Integer> keys = ConfigurationKeys.read(Arrays.asList(FILE.split("\n")));
        Object[][] cases = {
            {"icon", 1}, {"application.main_class", 3}, {"application.class_path", 4},
            {"application.arguments", 5}, {"version.file_version", 0}, {"version.product_version", 10},
            {"installer.files", 11}, {"installer.architecture", 14}, {"jvm.max_heap_mb", 17},
            {"application.wait_for_exit", 0}, {"archive.file", 0}, {"installer.name", 0},
        };
        for (Object[] c : cases) {
            assertEquals((String) c[0], c[1], ConfigurationKeys.lineOf(keys, (String) c[0]));
        }
    }
}
