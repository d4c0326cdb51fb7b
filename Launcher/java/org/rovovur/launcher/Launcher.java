package org.rovovur.launcher;

import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.util.Arrays;

// The launcher class of the Java launcher archive that Kirra clients are started
// through: the archive lies on the client's class path, and this class starts the
// client's starter class, named by the first argument, with the remaining arguments.
// It is compiled for old runtimes too: clients run on whatever runtime they ship with.
public final class Launcher {
    private Launcher() {
    }

    public static void main(String[] args) throws Throwable {
        if (args.length == 0) {
            System.err.println("usage: org.rovovur.launcher.Launcher STARTER-CLASS [ARGUMENT...]");
            System.exit(2);
        }
        ClassLoader loader = Thread.currentThread().getContextClassLoader();
        if (loader == null)
            loader = Launcher.class.getClassLoader();
        Method main;
        try {
            Class<?> starter = Class.forName(args[0], true, loader);
            main = starter.getMethod("main", String[].class);
        } catch (ClassNotFoundException e) {
            System.err.println("launcher: no starter class " + args[0]);
            System.exit(1);
            return;
        } catch (NoSuchMethodException e) {
            System.err.println("launcher: " + args[0] + " has no main method");
            System.exit(1);
            return;
        }
        if (!Modifier.isStatic(main.getModifiers())) {
            System.err.println("launcher: the main method of " + args[0] + " is not static");
            System.exit(1);
        }
        try {
            main.invoke(null, (Object) Arrays.copyOfRange(args, 1, args.length));
        } catch (InvocationTargetException e) {
            // The client's own failure, as if it had been started directly.
            throw e.getCause();
        }
    }
}
