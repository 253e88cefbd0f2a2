package com.quorvane.example;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import java.util.function.Consumer;

/**
 * The arguments of later starts of a single-instance application, as the
 * launcher hands them on ([single_instance] hand_off_arguments = true): one
 * line on standard input per start, in UTF-8. Each argument stands in double
 * quotes, with \\ for a backslash, \" for a double quote, \n and \r for a line
 * feed and a carriage return; one blank between two arguments; an empty line
 * is a start without arguments. Copy this class into an application and call
 * {@link #readInBackground} once at its start.
 */
public final class HandOffLines {
    private HandOffLines() {
    }

    /** The arguments of one line. */
    public static List<String> parse(String line) {
        List<String> args = new ArrayList<>();
        int i = 0;
        while (i < line.length()) {
            if (line.charAt(i) == ' ') {
                i++;
                continue;
            }
            if (line.charAt(i) != '"') {
                throw new IllegalArgumentException("not a line of the hand-off: " + line);
            }
            StringBuilder arg = new StringBuilder();
            for (i++; i < line.length() && line.charAt(i) != '"'; i++) {
                char c = line.charAt(i);
                if (c == '\\' && i + 1 < line.length()) {
                    char escaped = line.charAt(++i);
                    c = escaped == 'n' ? '\n' : escaped == 'r' ? '\r' : escaped;
                }
                arg.append(c);
            }
            i++; // the closing quote
            args.add(arg.toString());
        }
        return args;
    }

    /**
     * Reads standard input on a daemon thread (it does not keep the
     * application alive) and hands each later start's arguments to handler,
     * on that thread: a Swing application passes them on with
     * SwingUtilities.invokeLater.
     */
    public static void readInBackground(Consumer<List<String>> handler) {
        Thread reader = new Thread(() -> {
            BufferedReader in = new BufferedReader(new InputStreamReader(System.in, StandardCharsets.UTF_8));
            try {
                for (String line = in.readLine(); line != null; line = in.readLine()) {
                    handler.accept(parse(line));
                }
            } catch (IOException e) {
                // The launcher has gone: no later start can reach this one.
            }
        }, "hand-off");
        reader.setDaemon(true);
        reader.start();
    }
}
