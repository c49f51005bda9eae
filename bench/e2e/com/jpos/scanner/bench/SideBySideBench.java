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
import java.util.ArrayList;
import java.util.Arrays;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.BlockingQueue;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicReference;
import jssc.SerialPort;

/**
 * Side by side on pseudo-terminals, labels paced like a 9600-baud line by scanner-sim: the time
 * from a label's last byte to the Java application holding the whole label, through this stack
 * (ScannerSession's listener; the serial channel cut at the terminator, and by the frame gap
 * alone; with the receive and listener threads raised or not) and through Debian's jssc, whose
 * reader cuts at the CR itself; and through this stack with two scanners streaming at once,
 * each on a pty of its own, beside one alone (and jssc on two ptys at once, which shows what the
 * ptys themselves add).
 *
 * The rows take turns: each of ROUNDS rounds runs every row for N / ROUNDS labels, so that a
 * machine whose load changes during the run weighs on every row alike.
 *
 * Usage: SideBySideBench SIM [N [ROUNDS [ROWS]]], ROWS a comma-separated choice of raised,
 * receive, none, gap, gapNone, jssc and two (all by default; for looking at one path under a
 * profiler). KOLVEX_REGISTRY names the registry file this program writes.
 */
public final class SideBySideBench {
    private SideBySideBench() {}

    /** EAN-13 as a type 2 scanner sends it, with a CR suffix: "F4006381333931\r" or the like. */
    static final String SCAN = "scan ean13 4006381333931\\x0d";
    static final String DIGITS = "4006381333931";
    static final int WARM_UP = 10;  // labels of each row and round not counted

    /** One scanner-sim on a pty of its own. */
    static final class Sim {
        final Process p;
        final BufferedReader out;
        final Writer in;
        String device = "";

        Sim(String exe) throws Exception {
            p = new ProcessBuilder(exe, "--type", "2", "--pty", "--baud", "9600")
                    .redirectError(ProcessBuilder.Redirect.INHERIT).start();
            out = new BufferedReader(new InputStreamReader(p.getInputStream(), StandardCharsets.ISO_8859_1));
            in = new OutputStreamWriter(p.getOutputStream(), StandardCharsets.ISO_8859_1);
            for (String l; (l = out.readLine()) != null && !l.equals("READY");)
                if (l.startsWith("PTY ")) device = l.substring(4);
        }

        String cmd(String line) throws java.io.IOException {
            in.write(line + "\n");
            in.flush();
            return out.readLine();
        }

        /** Sends a label; the time its last byte was written. */
        long scan() throws Exception {
            String answer = cmd(SCAN);
            if (!answer.startsWith("OK")) throw new IllegalStateException("scanner-sim: " + answer);
            return Long.parseLong(answer.substring(answer.indexOf("t=") + 2).trim());
        }

        void quit() throws Exception {
            cmd("quit");
            p.waitFor();
        }
    }

    /** Latencies of one row, gathered over the rounds. */
    static final class Result {
        final String name;
        final List<Long> ns = new ArrayList<>();
        int whole;
        String priority = "";

        Result(String name) {
            this.name = name;
        }

        long[] sorted() {
            long[] a = ns.stream().mapToLong(Long::longValue).toArray();
            Arrays.sort(a);
            return a;
        }
        double p50() { long[] a = sorted(); return a[a.length / 2] / 1e6; }
        double p99() { long[] a = sorted(); return a[(int) (a.length * 0.99)] / 1e6; }
        double max() { long[] a = sorted(); return a[a.length - 1] / 1e6; }
        void print() {
            System.out.printf("  %-58s p50=%7.3f ms  p99=%7.3f ms  max=%8.3f ms  whole %d/%d%n",
                    name, p50(), p99(), max(), whole, ns.size());
        }
    }

    /** A row through this stack: registry values under Tavrix\COM, the listener raised or not. */
    static final class Row {
        final String comValues;
        final boolean raiseListener;
        final Result r;

        Row(String name, String comValues, boolean raiseListener) {
            this.comValues = comValues;
            this.raiseListener = raiseListener;
            this.r = new Result(name);
        }
    }

    static void writeRegistry(String comValues, Sim... sims) throws Exception {
        StringBuilder reg = new StringBuilder(
                "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tavrix\\COM]\r\n");
        for (int i = 0; i < sims.length; i++) {
            reg.append("\"COM").append(5 + i).append("\"=\"").append(sims[i].device).append("\"\r\n");
        }
        reg.append(comValues);
        // Whole or not at all: written beside it, then renamed over it.
        java.nio.file.Path file = Paths.get(System.getenv("KOLVEX_REGISTRY"));
        java.nio.file.Path part = Paths.get(file + ".part");
        Files.write(part, reg.toString().getBytes(StandardCharsets.ISO_8859_1));
        Files.move(part, file, java.nio.file.StandardCopyOption.REPLACE_EXISTING,
                java.nio.file.StandardCopyOption.ATOMIC_MOVE);
    }

    static ScannerSession open(int port, boolean raiseListener) throws Exception {
        return ScannerSession.builder().deviceType(ScannerSession.DEV_TYPE2).serial(port)
                .raiseListenerPriority(raiseListener).natives(ScannerNatives.newDevice()).open();
    }

    /**
     * Sends n labels on sim, one at a time, and records into r the time from each last byte to
     * seen's next entry {nanoTime, label text}. A label cut in two is counted as not whole.
     */
    static void drive(Sim sim, BlockingQueue<Object[]> seen, Result r, int n, CyclicBarrier together)
            throws Exception {
        for (int i = -WARM_UP; i < n; i++) {
            if (together != null) together.await(10, TimeUnit.SECONDS);
            long wrote = sim.scan();
            Object[] got = seen.poll(10, TimeUnit.SECONDS);
            if (got == null) throw new IllegalStateException(r.name + ": no scan reached the listener");
            // Whatever a cut label left behind would arrive now: counted as not whole.
            Object[] extra = seen.poll(60, TimeUnit.MILLISECONDS);
            if (i < 0) continue;
            synchronized (r) {
                r.ns.add((Long) got[0] - wrote);
                if (((String) got[1]).contains(DIGITS) && extra == null) r.whole++;
            }
        }
    }

    /** n labels through ScannerSession's listener on COM5. */
    static void stack(Sim sim, Row row, int n) throws Exception {
        writeRegistry(row.comValues, sim);
        BlockingQueue<Object[]> seen = new LinkedBlockingQueue<>();
        try (ScannerSession s = open(5, row.raiseListener)) {
            s.listen(scan -> seen.add(new Object[] {System.nanoTime(), scan.getLabelText()}));
            drive(sim, seen, row.r, n, null);
            row.r.priority = s.listenerPriority();
        }
    }

    /** n labels on each of two scanners at once (COM5 and COM6), each with its own session. */
    static void two(Sim a, Sim b, Result r, int n) throws Exception {
        writeRegistry("\"Terminator\"=\"0D\"\r\n", a, b);
        BlockingQueue<Object[]> seenA = new LinkedBlockingQueue<>();
        BlockingQueue<Object[]> seenB = new LinkedBlockingQueue<>();
        try (ScannerSession sa = open(5, true); ScannerSession sb = open(6, true)) {
            sa.listen(scan -> seenA.add(new Object[] {System.nanoTime(), scan.getLabelText()}));
            sb.listen(scan -> seenB.add(new Object[] {System.nanoTime(), scan.getLabelText()}));
            both(a, seenA, b, seenB, r, n);
        }
    }

    /** Drives a and b at once, each label of one started with the other's. */
    static void both(Sim a, BlockingQueue<Object[]> seenA, Sim b, BlockingQueue<Object[]> seenB, Result r, int n)
            throws Exception {
        CyclicBarrier together = new CyclicBarrier(2);
        AtomicReference<Exception> failed = new AtomicReference<>();
        Thread other = new Thread(() -> {
            try {
                drive(b, seenB, r, n, together);
            } catch (Exception e) {
                failed.set(e);
                together.reset();
            }
        }, "second scanner");
        other.start();
        try {
            drive(a, seenA, r, n, together);
        } finally {
            other.join();
        }
        if (failed.get() != null) throw failed.get();
    }

    /**
     * jssc on a pty: a reader thread that blocks for each byte and cuts at CR. Closed only once
     * its reader has left: a read still blocked on a closed descriptor's number would take the
     * bytes of whatever the process opens next under that number (the next session's registry
     * file, its port).
     */
    static final class JsscPort {
        final Sim sim;
        final SerialPort port;
        final Thread reader;
        volatile boolean stop;

        JsscPort(Sim sim, BlockingQueue<Object[]> seen) throws Exception {
            this.sim = sim;
            port = new SerialPort(sim.device);
            port.openPort();
            port.setParams(9600, 8, 1, 0);
            reader = new Thread(() -> {
                ByteArrayOutputStream label = new ByteArrayOutputStream();
                try {
                    while (!stop) {
                        byte[] b = port.readBytes(1);
                        if (stop) break;
                        if (b == null || b.length == 0) continue;
                        label.write(b[0]);
                        if (b[0] == '\r') {
                            seen.add(new Object[] {System.nanoTime(), label.toString("ISO-8859-1")});
                            label.reset();
                        }
                    }
                } catch (Exception failed) {
                    System.out.println("jssc reader: " + failed);
                }
            }, "jssc-reader");
            reader.setDaemon(true);
            reader.start();
        }

        void close() throws java.io.IOException, jssc.SerialPortException {
            stop = true;
            sim.cmd("raw 0D");  // the byte the blocked read returns with
            try {
                reader.join(5000);
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
            }
            if (reader.isAlive()) throw new IllegalStateException("jssc reader did not stop");
            port.closePort();
        }
    }

    /** n labels through jssc on sim. */
    static void jssc(Sim sim, Result r, int n) throws Exception {
        BlockingQueue<Object[]> seen = new LinkedBlockingQueue<>();
        JsscPort port = new JsscPort(sim, seen);
        try {
            drive(sim, seen, r, n, null);
        } finally {
            port.close();
        }
    }

    /** n labels on each of two ptys at once through jssc, each port with its reader thread. */
    static void jsscTwo(Sim a, Sim b, Result r, int n) throws Exception {
        BlockingQueue<Object[]> seenA = new LinkedBlockingQueue<>();
        BlockingQueue<Object[]> seenB = new LinkedBlockingQueue<>();
        JsscPort pa = new JsscPort(a, seenA);
        try {
            JsscPort pb = new JsscPort(b, seenB);
            try {
                both(a, seenA, b, seenB, r, n);
            } finally {
                pb.close();
            }
        } finally {
            pa.close();
        }
    }

    public static void main(String[] args) throws Exception {
        int n = args.length > 1 ? Integer.parseInt(args[1]) : 500;
        int rounds = args.length > 2 ? Integer.parseInt(args[2]) : 5;
        int perRound = Math.max(1, n / rounds);
        List<String> only = args.length > 3 ? Arrays.asList(args[3].split(",")) : null;
        Sim sim = new Sim(args[0]);
        Sim second = new Sim(args[0]);

        int gap = 32 + (4 * 10 * 1000 + 9600 - 1) / 9600;
        String term = "\"Terminator\"=\"0D\"\r\n";
        String normal = "\"ReceivePriority\"=\"normal\"\r\n";
        Map<String, Row> rows = new LinkedHashMap<>();
        rows.put("raised", new Row("Kolvex, Terminator 0D (receive and listener raised)", term, true));
        rows.put("receive", new Row("Kolvex, Terminator 0D, receive thread raised only", term, false));
        rows.put("none", new Row("Kolvex, Terminator 0D, neither raised", term + normal, false));
        rows.put("gap", new Row("Kolvex, frame gap alone (" + gap + " ms; both raised)", "", true));
        rows.put("gapNone", new Row("Kolvex, frame gap alone (" + gap + " ms; neither raised)", normal, false));
        Result plain = new Result("jssc 2.8 (application cuts at CR)");
        Result both = new Result("Kolvex, Terminator 0D, two scanners at once (both raised)");
        Result plainTwo = new Result("jssc 2.8, two ports at once");
        if (only != null) rows.keySet().retainAll(only);
        boolean runTwo = only == null || only.contains("two");
        boolean runJssc = only == null || only.contains("jssc");
        for (int round = 0; round < rounds; round++) {
            for (Row row : rows.values()) stack(sim, row, perRound);
            if (runTwo) two(sim, second, both, perRound);
            if (runJssc) jssc(sim, plain, perRound);
            if (runTwo && runJssc) jsscTwo(sim, second, plainTwo, perRound);
        }
        sim.quit();
        second.quit();

        System.out.printf("side by side: %d rounds of %d labels of 15 bytes paced at 9600 baud on a pty,"
                + " last byte -> whole label in Java%n", rounds, perRound);
        for (Row row : rows.values()) {
            if (row.raiseListener) {
                System.out.println("  listener thread: " + row.r.priority);
                break;
            }
        }
        for (Row row : rows.values()) row.r.print();
        if (runJssc) plain.print();
        if (runTwo) both.print();
        if (runTwo && runJssc) plainTwo.print();
        if (runTwo && runJssc && plainTwo.ns.size() > 0 && plain.ns.size() > 0) {
            System.out.printf("  two at once over one, p99: jssc %+.3f ms%n", plainTwo.p99() - plain.p99());
        }
        if (only != null) return;
        Result raised = rows.get("raised").r;
        Result gapOnly = rows.get("gap").r;
        System.out.printf("  ratio Terminator / jssc:  p50 %.2f  p99 %.2f  max %.2f  (p99 difference %+.3f ms)%n",
                raised.p50() / plain.p50(), raised.p99() / plain.p99(), raised.max() / plain.max(),
                raised.p99() - plain.p99());
        boolean allWhole = plain.whole == plain.ns.size() && both.whole == both.ns.size()
                && plainTwo.whole == plainTwo.ns.size();
        for (Row row : rows.values()) allWhole &= row.r.whole == row.r.ns.size();
        System.out.printf("  goals: Terminator p99 <= 1 ms: %s; <= jssc p99 + 0.5 ms: %s; gap p99 <= gap + 1 ms: %s;"
                + " two scanners p99 no worse than one: %s; all whole: %s%n",
                raised.p99() <= 1.0 ? "met" : "NOT met", raised.p99() <= plain.p99() + 0.5 ? "met" : "NOT met",
                gapOnly.p99() <= gap + 1.0 ? "met" : "NOT met",
                both.p99() <= raised.p99() ? "met" : String.format("NOT met (%+.3f ms)", both.p99() - raised.p99()),
                allWhole ? "yes" : "NO");
    }
}
