package com.quorvane.example;

import java.io.BufferedReader;
import java.io.File;
import java.io.IOException;
import java.io.InputStreamReader;

/**
 * The example application: prints what it was started with, one item per line,
 * so that a test can compare it with the launcher's configuration. Run as a
 * command-line tool with "--echo-stdin", it also prints each line of its
 * standard input.
 */
public final class ShowArgs {
    private static final String[] PROPERTIES = {
        "java.util.Arrays.useLegacyMergeSort", "quorvane.example", "quorvane.option",
    };

    private ShowArgs() {
    }

    public static void main(String[] args) throws IOException {
        System.out.println("main: " + ShowArgs.class.getName());
        System.out.println("argc: " + args.length);
        for (int i = 0; i < args.length; i++) {
            System.out.println("arg[" + i + "]: " + args[i]);
        }
        for (String name : PROPERTIES) {
            System.out.println("property " + name + ": " + System.getProperty(name));
        }
        String classPath = System.getProperty("java.class.path");
        for (String entry : classPath.split(File.pathSeparator, -1)) {
            System.out.println("classpath: " + entry);
        }
        System.out.println("cwd: " + new File("").getAbsolutePath());
        System.out.println("max heap MB: " + Runtime.getRuntime().maxMemory() / (1024 * 1024));
        if (java.util.Arrays.asList(args).contains("--echo-stdin")) {
            BufferedReader in = new BufferedReader(new InputStreamReader(System.in));
            for (String line = in.readLine(); line != null; line = in.readLine()) {
                System.out.println("stdin: " + line);
            }
        }
    }
}
