package orvex.standin;

// The main class of a Java app started by the tests.
public final class Probe {
    private Probe() {
    }

    public static void main(String[] args) throws Exception {
        Record.write("Probe", args);
    }
}
