package orvex.standin;

import java.io.File;
import java.io.FileOutputStream;
import java.io.OutputStreamWriter;
import java.io.PrintWriter;

// The agent app's binding dialog as the binding tests start it ("java -jar"): writes its
// working folder and its arguments, one "key=value" line each, to "binding.txt" in its
// working folder; the file appears whole, by a rename.
public final class Binding {
    private Binding() {
    }

    public static void main(String[] args) throws Exception {
        File folder = new File(System.getProperty("user.dir"));
        File part = new File(folder, "binding.txt.part");
        try (PrintWriter writer = new PrintWriter(new OutputStreamWriter(new FileOutputStream(part), "UTF-8"))) {
            writer.println("cwd=" + folder.getPath());
            for (String arg : args)
                writer.println("arg=" + arg);
        }
        if (!part.renameTo(new File(folder, "binding.txt")))
            throw new IllegalStateException("cannot rename " + part);
    }
}
