package org.rovovur.launcher;

import java.lang.reflect.Method;
import java.util.Arrays;

import orvex.standin.Record;

// The launcher class of the Java launcher archive: records itself, then starts the
// starter class its first argument names with the remaining arguments.
public final class Launcher {
    private Launcher() {
    }

    public static void main(String[] args) throws Exception {
        Record.write("Launcher", args);
        if (args.length == 0)
            throw new IllegalArgumentException("no starter class");
        Class<?> starter = Class.forName(args[0]);
        Method main = starter.getMethod("main", String[].class);
        main.invoke(null, (Object) Arrays.copyOfRange(args, 1, args.length));
    }
}
