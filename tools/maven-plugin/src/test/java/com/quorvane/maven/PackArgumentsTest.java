// The tool's arguments the plugin builds: TOML text, the version's number,
// the --set list for each kind, and the names lib/ refuses.
package com.quorvane.maven;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertTrue;

import java.io.File;
import java.util.Arrays;
import java.util.List;
import org.junit.Test;

public class PackArgumentsTest {
    @Test
    public void tomlStringsArriveAsWritten() {
        String[][] cases = {
            {"plain", "\"plain\""},
            {"C:\\Program Files\\x", "\"C:\\\\Program Files\\\\x\""},
            {"say \"hi\"", "\"say \\\"hi\\\"\""},
            {"line\nbreak\ttab\u007f", "\"line\\u000Abreak\\u0009tab\\u007F\""},
            {"Grüße '' €", "\"Gr\\u00FC\\u00DFe '' \\u20AC\""},
            {"smile \uD83D\uDE42", "\"smile \\U0001F642\""},
        };
        for (String[] c : cases) {
            assertEquals(c[0], c[1], TomlText.string(c[0]));
        }
        assertEquals("[\"a\", \"b\\\\c\"]", TomlText.stringList(Arrays.asList("a", "b\\c")));
    }

    @Test
    public void fileVersionIsTheNumberTheVersionBeginsWith() {
        String[][] cases = {
            {"1.4.2-SNAPSHOT", "1.4.2"}, {"2", "2"}, {"1.2.3.4.5", "1.2.3.4"}, {"10.0-rc1", "10.0"},
            {"SNAPSHOT", null}, {"v1.0", null}, {"", null},
        };
        for (String[] c : cases) {
            assertEquals(c[0], c[1], ProjectVersion.fileVersion(c[0]));
        }
    }

    private static PackRequest request(File configuration) {
        PackRequest r = new PackRequest();
        r.configuration = configuration;
        r.jar = new File("/p/target/app-1.4.2-SNAPSHOT.jar");
        r.name = "app";
        r.projectVersion = "1.4.2-SNAPSHOT";
        r.outputDirectory = new File("/p/target");
        r.libDirectory = new File("/p/target/lib");
        return r;
    }

    @Test
    public void theJarAlonePacksWithTheProjectsFacts() {
        PackRequest r = request(null);
        r.libraries = Arrays.asList("commons-cli-1.5.0.jar", "x-1.jar");
        r.mainClass = "com.example.Main";
        r.upgradeCode = "6C1D2E7A-4B9F-4E03-8A51-2F7C9D0B3E64";
        List<String> args = PackArguments.forKind(r, PackKind.MSI);
        assertEquals(Arrays.asList("/p/target/app-1.4.2-SNAPSHOT.jar", "--kind", "msi"), args.subList(0, 3));
        assertEquals(Arrays.asList("--force", "-o", "/p/target/app.msi"), args.subList(args.size() - 3, args.size()));
        List<String> settings = PackArguments.settings(r, PackKind.MSI);
        assertEquals(Arrays.asList(
                "application.main_class=\"com.example.Main\"",
                "application.class_path=[\"%EXEDIR%\\\\lib\\\\commons-cli-1.5.0.jar\", \"%EXEDIR%\\\\lib\\\\x-1.jar\"]",
                "version.file_version=\"1.4.2\"",
                "version.product_version=\"1.4.2-SNAPSHOT\"",
                "version.product_name=\"app\"",
                "installer.name=\"app\"",
                "installer.executable=\"app.exe\"",
                "installer.upgrade_code=\"6C1D2E7A-4B9F-4E03-8A51-2F7C9D0B3E64\"",
                "installer.files=[{ source = \"/p/target/lib\", target = \"lib\" }]"), settings);
    }

    @Test
    public void aConfigurationKeepsWhatNoParameterGives() {
        PackRequest r = request(new File("/p/src/main/quorvane/app.toml"));
        r.settings = Arrays.asList("jvm.max_heap_mb=512");
        List<String> exe = PackArguments.forKind(r, PackKind.EXE);
        assertEquals("/p/src/main/quorvane/app.toml", exe.get(0));
        assertFalse(exe.contains("--kind"));
        List<String> settings = PackArguments.settings(r, PackKind.CONSOLE);
        assertEquals("archive.file=\"/p/target/app-1.4.2-SNAPSHOT.jar\"", settings.get(0));
        assertTrue(settings.contains("application.console=true"));
        assertEquals("jvm.max_heap_mb=512", settings.get(settings.size() - 1));
        for (String s : PackArguments.settings(r, PackKind.ZIP)) {
            assertFalse(s, s.startsWith("installer.name") || s.startsWith("version.product_name")
                    || s.startsWith("application.class_path") || s.startsWith("installer.files"));
        }
        assertEquals(new File("/p/target/app-console.exe"), r.output(PackKind.CONSOLE));
        assertEquals(new File("/p/target/app"), r.output(PackKind.IMAGE));
    }

    @Test
    public void theOutputsNameIsOneFileName() {
        String[][] cases = {
            {"App", null}, {"My App 2", null}, {"Grüße", null},
            {"../App", "holds '/'"}, {"a\\b", "holds '\\'"}, {"C:App", "holds ':'"},
            {"a\tb", "a control character"}, {"..", "names no file"}, {"", "names no file"},
        };
        for (String[] c : cases) {
            String refusal = PackRequest.refusedName(c[0]);
            if (c[1] == null) {
                assertNull(c[0], refusal);
            } else {
                assertTrue(c[0] + ": " + refusal, refusal != null && refusal.contains(c[1]));
            }
        }
    }

    @Test
    public void libRefusesNamesTheClassPathCannotHold() {
        String[][] cases = {
            {"commons-cli-1.5.0.jar", null},
            {"a;b.jar", "no name the launcher's class path takes"},
            {"a%PATH%.jar", "no name the launcher's class path takes"},
            {"a\"b.jar", "no name the launcher's class path takes"},
            {"native.dll", "no name the launcher's class path takes"},
        };
        for (String[] c : cases) {
            String refusal = RuntimeLibraries.refusal(Arrays.asList(
                    new RuntimeLibraries.Library(new File("/repo/" + c[0]), "g:a:jar:1")));
            if (c[1] == null) {
                assertNull(c[0], refusal);
            } else {
                assertTrue(c[0] + ": " + refusal, refusal != null && refusal.contains(c[1]));
            }
        }
        String twice = RuntimeLibraries.refusal(Arrays.asList(
                new RuntimeLibraries.Library(new File("/r1/Util-1.jar"), "one:util:jar:1"),
                new RuntimeLibraries.Library(new File("/r2/util-1.jar"), "two:util:jar:1")));
        assertEquals("two:util:jar:1 and one:util:jar:1 are both util-1.jar in lib/", twice);
    }
}
