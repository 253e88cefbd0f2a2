package com.quorvane.example;

import java.io.BufferedReader;
import java.io.File;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.InputStreamReader;
import java.io.OutputStream;
import java.io.PrintStream;
import java.lang.management.ManagementFactory;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;

/**
 * The example application: prints what it was started with, one item per line,
 * so that a test can compare it with the launcher's configuration. Run as a
 * command-line tool with "--echo-stdin", it also prints each line of its
 * standard input.
 *
 * <p>What a test of a launcher asks of an application, given as arguments:
 * "--output FILE" prints the report into FILE (UTF-8) instead of standard
 * output, as a windowed application has none; "--copy-stdin" copies standard
 * input to standard output byte for byte; "--stderr=TEXT" writes TEXT as a
 * line to standard error; "--exit=N" ends with System.exit(N); "--throw=TEXT"
 * ends with an uncaught exception of that message; "--exit-once=N:FILE" ends
 * with System.exit(N) after creating FILE, unless FILE exists (an application
 * that asks to be started again once); "--hand-offs=N" reads the arguments of
 * later starts (HandOffLines) and appends each of them to the report as a line
 * "handed off [i]: ARG" ("handed off: none" for a start without any), until N
 * starts came or a minute has passed.
 */
public final class ShowArgs {
    private static final String[] PROPERTIES = {
        "java.util.Arrays.useLegacyMergeSort", "quorvane.example", "quorvane.option",
    };

    private ShowArgs() {
    }

    public static void main(String[] args) throws IOException, InterruptedException {
        List<String> given = Arrays.asList(args);
        int output = given.indexOf("--output");
        if (output >= 0 && output + 1 < args.length) {
            try (PrintStream file = new PrintStream(new FileOutputStream(args[output + 1]), true,
                    StandardCharsets.UTF_8)) {
                report(args, file);
                for (String arg : args) {
                    if (arg.startsWith("--hand-offs=")) {
                        reportHandOffs(Integer.parseInt(arg.substring("--hand-offs=".length())), file);
                    }
                }
            }
        } else {
            report(args, System.out);
        }
        if (given.contains("--echo-stdin")) {
            BufferedReader in = new BufferedReader(new InputStreamReader(System.in));
            for (String line = in.readLine(); line != null; line = in.readLine()) {
                System.out.println("stdin: " + line);
            }
        }
        if (given.contains("--copy-stdin")) {
            copy(System.in, System.out);
        }
        for (String arg : args) {
            if (arg.startsWith("--stderr=")) {
                System.err.println(arg.substring("--stderr=".length()));
            }
        }
        for (String arg : args) {
            if (arg.startsWith("--exit-once=")) {
                String[] codeAndFile = arg.substring("--exit-once=".length()).split(":", 2);
                if (new File(codeAndFile[1]).createNewFile()) {
                    System.exit(Integer.parseInt(codeAndFile[0]));
                }
            }
            if (arg.startsWith("--exit=")) {
                System.exit(Integer.parseInt(arg.substring("--exit=".length())));
            }
            if (arg.startsWith("--throw=")) {
                throw new IllegalStateException(arg.substring("--throw=".length()));
            }
        }
    }

    private static void report(String[] args, PrintStream out) {
        out.println("main: " + ShowArgs.class.getName());
        out.println("argc: " + args.length);
        for (int i = 0; i < args.length; i++) {
            out.println("arg[" + i + "]: " + args[i]);
        }
        for (String name : PROPERTIES) {
            out.println("property " + name + ": " + System.getProperty(name));
        }
        String classPath = System.getProperty("java.class.path");
        for (String entry : classPath.split(File.pathSeparator, -1)) {
            out.println("classpath: " + entry);
        }
        out.println("cwd: " + new File("").getAbsolutePath());
        for (String option : ManagementFactory.getRuntimeMXBean().getInputArguments()) {
            out.println("vm option: " + option.replace("\r", "\\r").replace("\n", "\\n"));
        }
        out.println("max heap MB: " + Runtime.getRuntime().maxMemory() / (1024 * 1024));
        out.flush();
    }

    private static void reportHandOffs(int starts, PrintStream out) throws InterruptedException {
        CountDownLatch left = new CountDownLatch(starts);
        HandOffLines.readInBackground(handed -> {
            synchronized (out) {
                if (handed.isEmpty()) {
                    out.println("handed off: none");
                }
                for (int i = 0; i < handed.size(); i++) {
                    out.println("handed off [" + i + "]: " + handed.get(i).replace("\r", "\\r").replace("\n", "\\n"));
                }
                out.flush();
            }
            left.countDown();
        });
        left.await(1, TimeUnit.MINUTES);
    }

    private static void copy(InputStream in, OutputStream out) throws IOException {
        byte[] chunk = new byte[65536];
        for (int n = in.read(chunk); n >= 0; n = in.read(chunk)) {
            out.write(chunk, 0, n);
        }
        out.flush();
    }
}
