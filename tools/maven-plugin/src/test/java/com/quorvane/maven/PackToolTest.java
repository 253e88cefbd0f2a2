// Finding quorvane-pack: a path relative to the project, a name on the
// PATH (with PATHEXT's endings), and the message when it is missing.
package com.quorvane.maven;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertTrue;

import java.io.File;
import java.io.IOException;
import java.nio.file.Files;
import org.junit.Rule;
import org.junit.Test;
import org.junit.rules.TemporaryFolder;

public class PackToolTest {
    @Rule
    public TemporaryFolder folder = new TemporaryFolder();

    private File executable(String relative) throws IOException {
        File file = new File(folder.getRoot(), relative);
        file.getParentFile().mkdirs();
        Files.write(file.toPath(), new byte[] {'#', '!'});
        assertTrue(file.setExecutable(true));
        return file;
    }

    @Test
    public void findsThePathOrTheName() throws IOException {
        File project = folder.newFolder("project");
        File tool = executable("tools/quorvane-pack");
        File onPath = executable("bin/quorvane-pack.exe");
        String path = new File(folder.getRoot(), "empty") + File.pathSeparator + onPath.getParent();
        assertEquals(tool, PackTool.locate("../tools/quorvane-pack", project, path, null).getCanonicalFile());
        assertEquals(tool, PackTool.locate(tool.getPath(), project, "", null));
        assertEquals(onPath, PackTool.locate("quorvane-pack", project, path, ".COM;.EXE"));
        assertNull(PackTool.locate("quorvane-pack", project, path, null));
        assertNull(PackTool.locate("quorvane-pack", project, null, null));
        assertNull(PackTool.locate("../tools/missing", project, path, null));
    }

    @Test
    public void saysWhereItLookedAndHowToNameIt() {
        String message = PackTool.missing("quorvane-pack", new File("/p"), "/usr/bin:/bin");
        assertTrue(message, message.startsWith("quorvane-pack: no quorvane-pack on the PATH (/usr/bin:/bin)"));
        assertTrue(message, message.contains("-Dquorvane.pack=FILE"));
        String path = PackTool.missing("tools/qp", new File("/p"), "/usr/bin");
        assertTrue(path, path.startsWith("quorvane-pack: /p/tools/qp (packTool) is no file"));
    }
}
