package orvex.standin;

import java.awt.Color;
import java.util.Optional;
import javax.swing.JFrame;
import javax.swing.JPanel;
import javax.swing.SwingUtilities;

// A Java app's Swing window: one frame, filled with a colour, shown on the desktop as
// an app shows its window. Ends when the program that started it has gone, as the
// window stand-ins do.
public final class SwingWindow {
    public static void main(String[] args) throws Exception {
        SwingUtilities.invokeAndWait(() -> {
            JFrame frame = new JFrame("Orvex Swing stand-in");
            JPanel panel = new JPanel();
            panel.setBackground(new Color(0x20, 0x80, 0x40));
            frame.setContentPane(panel);
            frame.setSize(240, 160);
            frame.setDefaultCloseOperation(JFrame.EXIT_ON_CLOSE);
            frame.setVisible(true);
        });
        Optional<ProcessHandle> parent = ProcessHandle.current().parent();
        while (parent.isPresent() && parent.get().isAlive())
            Thread.sleep(200);
        System.exit(0);
    }
}
