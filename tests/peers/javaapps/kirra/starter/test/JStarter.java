package kirra.starter.test;

import orvex.standin.Record;

// The test starter of a Kirra client.
public final class JStarter {
    private JStarter() {
    }

    public static void main(String[] args) throws Exception {
        Record.write("JStarter", args);
    }
}
