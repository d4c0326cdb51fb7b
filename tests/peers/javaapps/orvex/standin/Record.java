package orvex.standin;

import java.io.FileOutputStream;
import java.io.OutputStreamWriter;
import java.io.PrintWriter;
import java.lang.management.ManagementFactory;
import java.nio.charset.StandardCharsets;

// Writes how this JVM was started, one "key=value" line each, to the file named by the
// system property "standin.out" followed by "." and the writer's name.
public final class Record {
    private Record() {
    }

    public static void write(String who, String[] args) throws Exception {
        String out = System.getProperty("standin.out");
        if (out == null)
            throw new IllegalStateException("standin.out is not set");
        try (PrintWriter writer = new PrintWriter(new OutputStreamWriter(
                new FileOutputStream(out + "." + who), StandardCharsets.UTF_8))) {
            writer.println("who=" + who);
            writer.println("classpath=" + System.getProperty("java.class.path"));
            writer.println("cwd=" + System.getProperty("user.dir"));
            writer.println("javahome=" + System.getProperty("java.home"));
            writer.println("maxheapmb=" + Runtime.getRuntime().maxMemory() / (1024 * 1024));
            for (String option : ManagementFactory.getRuntimeMXBean().getInputArguments())
                writer.println("jvm=" + option);
            for (String name : System.getProperties().stringPropertyNames())
                if (name.startsWith("app.") || name.startsWith("orvex") || name.startsWith("kirra.")
                        || name.startsWith("test.") || name.equals("isAdmin")
                        || name.startsWith("java.net.use"))
                    writer.println("property." + name + "=" + System.getProperty(name));
            for (String arg : args)
                writer.println("arg=" + arg);
        }
    }
}
