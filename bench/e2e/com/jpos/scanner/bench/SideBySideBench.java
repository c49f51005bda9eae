package com.jpos.scanner.bench;

import com.jpos.scanner.api.ScannerNatives;
import com.jpos.scanner.api.ScannerSession;
import java.io.BufferedReader;
import java.io.ByteArrayOutputStream;
import java.io.InputStreamReader;
import java.io.OutputStreamWriter;
import java.io.Writer;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.Arrays;
import java.util.concurrent.BlockingQueue;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;
import jssc.SerialPort;

/**
 * Side by side on one pseudo-terminal, labels paced like a 9600-baud line by scanner-sim:
 * the time from a label's last byte to the Java application holding the whole label,
 * through this stack (ScannerSession's listener; the serial channel cut at the terminator,
 * and by the frame gap alone) and through Debian's jssc, whose reader cuts at the CR itself.
 *
 * Usage: SideBySideBench SIM [N]. KOLVEX_REGISTRY names the registry file this program writes.
 */
public final class SideBySideBench {
    private SideBySideBench() {}

    static Process sim;
    static BufferedReader out;
    static Writer in;
    static String device = "";

    /** EAN-13 as a type 2 scanner sends it, with a CR suffix: "F4006381333931\r" or the like. */
    static final String SCAN = "scan ean13 4006381333931\\x0d";
    static final String DIGITS = "4006381333931";

    static String cmd(String line) throws Exception {
        in.write(line + "\n");
        in.flush();
        return out.readLine();
    }

    static long wroteAt(String answer) {
        if (!answer.startsWith("OK")) throw new IllegalStateException("scanner-sim: " + answer);
        return Long.parseLong(answer.substring(answer.indexOf("t=") + 2).trim());
    }

    static final class Result {
        final String name;
        final long[] ns;
        final int whole;
        Result(String name, long[] ns, int whole) {
            this.name = name;
            this.ns = ns.clone();
            Arrays.sort(this.ns);
            this.whole = whole;
        }
        double p50() { return ns[ns.length / 2] / 1e6; }
        double p99() { return ns[(int) (ns.length * 0.99)] / 1e6; }
        double max() { return ns[ns.length - 1] / 1e6; }
        void print() {
            System.out.printf("  %-42s p50=%7.3f ms  p99=%7.3f ms  max=%7.3f ms  whole %d/%d%n",
                    name, p50(), p99(), max(), whole, ns.length);
        }
    }

    /** Through ScannerSession's listener on COM5, with these extra values under Tavrix\COM. */
    static Result stack(String name, String comValues, int n) throws Exception {
        Files.write(Paths.get(System.getenv("KOLVEX_REGISTRY")),
                ("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tavrix\\COM]\r\n\"COM5\"=\""
                        + device + "\"\r\n" + comValues).getBytes(StandardCharsets.ISO_8859_1));
        BlockingQueue<Object[]> seen = new LinkedBlockingQueue<>();
        long[] ns = new long[n];
        int whole = 0;
        try (ScannerSession s = ScannerSession.builder().deviceType(ScannerSession.DEV_TYPE2).serial(5)
                .natives(ScannerNatives.kolvex()).open()) {
            s.listen(scan -> seen.add(new Object[] {System.nanoTime(), scan.getLabelText()}));
            for (int i = -30; i < n; i++) {  // the first 30 warm up
                long wrote = wroteAt(cmd(SCAN));
                Object[] got = seen.poll(10, TimeUnit.SECONDS);
                if (got == null) throw new IllegalStateException(name + ": no scan reached the listener");
                if (i < 0) continue;
                ns[i] = (Long) got[0] - wrote;
                if (((String) got[1]).contains(DIGITS)) whole++;
                // Whatever a cut label left behind would arrive now: counted as not whole.
                Object[] extra = seen.poll(60, TimeUnit.MILLISECONDS);
                if (extra != null) whole--;
            }
        }
        return new Result(name, ns, whole);
    }

    /** jssc on the same pty: a reader thread that blocks for each byte and cuts at CR. */
    static Result jssc(int n) throws Exception {
        SerialPort port = new SerialPort(device);
        port.openPort();
        port.setParams(9600, 8, 1, 0);
        BlockingQueue<Object[]> seen = new LinkedBlockingQueue<>();
        Thread reader = new Thread(() -> {
            ByteArrayOutputStream label = new ByteArrayOutputStream();
            try {
                for (;;) {
                    byte[] b = port.readBytes(1);
                    if (b == null || b.length == 0) continue;
                    label.write(b[0]);
                    if (b[0] == '\r') {
                        seen.add(new Object[] {System.nanoTime(), label.toString("ISO-8859-1")});
                        label.reset();
                    }
                }
            } catch (Exception closed) {
                // the port was closed: the run is over
            }
        }, "jssc-reader");
        reader.setDaemon(true);
        reader.start();
        long[] ns = new long[n];
        int whole = 0;
        for (int i = -30; i < n; i++) {
            long wrote = wroteAt(cmd(SCAN));
            Object[] got = seen.poll(10, TimeUnit.SECONDS);
            if (got == null) throw new IllegalStateException("jssc: no label");
            if (i < 0) continue;
            ns[i] = (Long) got[0] - wrote;
            if (((String) got[1]).contains(DIGITS)) whole++;
        }
        port.closePort();
        return new Result("jssc 2.8 (application cuts at CR)", ns, whole);
    }

    public static void main(String[] args) throws Exception {
        int n = args.length > 1 ? Integer.parseInt(args[1]) : 500;
        sim = new ProcessBuilder(args[0], "--type", "2", "--pty", "--baud", "9600")
                .redirectError(ProcessBuilder.Redirect.INHERIT).start();
        out = new BufferedReader(new InputStreamReader(sim.getInputStream(), StandardCharsets.ISO_8859_1));
        in = new OutputStreamWriter(sim.getOutputStream(), StandardCharsets.ISO_8859_1);
        for (String l; (l = out.readLine()) != null && !l.equals("READY");)
            if (l.startsWith("PTY ")) device = l.substring(4);

        int gap = 32 + (4 * 10 * 1000 + 9600 - 1) / 9600;
        Result term = stack("Kolvex, Terminator 0D", "\"Terminator\"=\"0D\"\r\n", n);
        Result termNormal = stack("Kolvex, Terminator 0D, ReceivePriority normal",
                "\"Terminator\"=\"0D\"\r\n\"ReceivePriority\"=\"normal\"\r\n", n);
        Result gapOnly = stack("Kolvex, frame gap alone (" + gap + " ms)", "", n);
        Result plain = jssc(n);
        cmd("quit");
        sim.waitFor();

        System.out.printf("side by side: %d labels of 15 bytes paced at 9600 baud on one pty, last byte -> whole label in Java%n", n);
        term.print();
        termNormal.print();
        gapOnly.print();
        plain.print();
        System.out.printf("  ratio Terminator / jssc:  p50 %.2f  p99 %.2f  max %.2f  (p99 difference %+.3f ms)%n",
                term.p50() / plain.p50(), term.p99() / plain.p99(), term.max() / plain.max(), term.p99() - plain.p99());
        System.out.printf("  goals: Terminator p99 <= 1 ms: %s; <= jssc p99 + 0.5 ms: %s; gap p99 <= gap + 1 ms: %s; all whole: %s%n",
                term.p99() <= 1.0 ? "met" : "NOT met", term.p99() <= plain.p99() + 0.5 ? "met" : "NOT met",
                gapOnly.p99() <= gap + 1.0 ? "met" : "NOT met",
                term.whole == n && gapOnly.whole == n && plain.whole == n ? "yes" : "NO");
    }
}
