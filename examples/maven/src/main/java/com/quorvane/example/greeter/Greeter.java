// Greeter: shows a greeting in a window; given arguments, it prints it (or
// writes it into a file) with what it was built from, and ends.
package com.quorvane.example.greeter;

import java.io.IOException;
import java.io.PrintStream;
import java.net.URISyntaxException;
import java.nio.file.Path;
import java.nio.file.Paths;
import javax.swing.JFrame;
import javax.swing.JLabel;
import javax.swing.SwingConstants;
import javax.swing.SwingUtilities;
import org.apache.commons.cli.CommandLine;
import org.apache.commons.cli.DefaultParser;
import org.apache.commons.cli.HelpFormatter;
import org.apache.commons.cli.Options;
import org.apache.commons.cli.ParseException;

public final class Greeter {
    private Greeter() {
    }

    public static void main(String[] args) throws IOException, URISyntaxException {
        if (args.length == 0) {
            SwingUtilities.invokeLater(() -> showWindow(greeting("World")));
            return;
        }
        Options options = new Options();
        options.addOption("n", "name", true, "whom to greet (World)");
        options.addOption("o", "output", true, "write into this file instead of standard output");
        options.addOption("h", "help", false, "print this help");
        CommandLine line;
        try {
            line = new DefaultParser().parse(options, args);
        } catch (ParseException e) {
            System.err.println("greeter: " + e.getMessage());
            System.exit(2);
            return;
        }
        if (line.hasOption("help")) {
            new HelpFormatter().printHelp("App-console [--name NAME] [--output FILE]", options);
            return;
        }
        String text = greeting(line.getOptionValue("name", "World"));
        if (line.hasOption("output")) {
            try (PrintStream out = new PrintStream(line.getOptionValue("output"), "UTF-8")) {
                report(out, text);
            }
        } else {
            report(System.out, text);
        }
    }

    static String greeting(String name) {
        return "Hello, " + name + "!";
    }

    /** The greeting, the version the build gave the jar, and where commons-cli came from. */
    private static void report(PrintStream out, String text) throws URISyntaxException {
        Path cli = Paths.get(CommandLine.class.getProtectionDomain().getCodeSource().getLocation().toURI());
        out.println(text);
        out.println("version: " + Greeter.class.getPackage().getImplementationVersion());
        out.println("commons-cli: " + cli.getParent().getFileName() + "/" + cli.getFileName());
    }

    private static void showWindow(String text) {
        JFrame frame = new JFrame("Greeter");
        frame.add(new JLabel(text, SwingConstants.CENTER));
        frame.setSize(320, 120);
        frame.setLocationRelativeTo(null);
        frame.setDefaultCloseOperation(JFrame.EXIT_ON_CLOSE);
        frame.setVisible(true);
    }
}
