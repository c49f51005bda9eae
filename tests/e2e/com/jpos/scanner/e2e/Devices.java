package com.jpos.scanner.e2e;

import static com.jpos.scanner.e2e.EndToEnd.check;
import static com.jpos.scanner.e2e.EndToEnd.eq;

import com.jpos.scanner.KolvexDevice;
import com.jpos.scanner.api.Scan;
import com.jpos.scanner.api.ScanListener;
import com.jpos.scanner.api.ScannerSession;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.BlockingQueue;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;

/**
 * Two scanners in one JVM, each a ScannerSession on a device object of its own: a device type 3
 * on COM5 and a device type 2 on COM6, two scanner-sims on pseudo-terminals, streaming at once.
 * Each label reaches its own session only, whole, once, in order; closing one while the other
 * streams costs the other nothing. Then handles from Java that are closed, stale or invented:
 * a defined error, never a crash.
 *
 * Usage: Devices SCANNER-SIM
 */
public final class Devices {
    static final long WAIT_S = 20;

    private Devices() {}

    /** One lane: its simulator, its session and what its listener got. */
    static final class Lane {
        final String name;
        final Sim sim;
        final BlockingQueue<Object> got = new LinkedBlockingQueue<>();
        ScannerSession session;

        Lane(String name, Sim sim) {
            this.name = name;
            this.sim = sim;
        }

        ScanListener listener() {
            return new ScanListener() {
                @Override public void onScan(Scan s) {
                    got.add(s.getLabelText());
                }
                @Override public void onError(Exception e) {
                    got.add(e);
                }
            };
        }

        /** Sends labels first..first+n-1 one at a time, each once the previous one arrived. */
        Thread stream(int first, int n, List<String> problems) {
            Thread t = new Thread(() -> {
                try {
                    for (int i = first; i < first + n; i++) {
                        String label = name + "-" + i;
                        sim.ok("scan code128 " + label);
                        Object o = got.poll(WAIT_S, TimeUnit.SECONDS);
                        if (!label.equals(o)) {
                            synchronized (problems) {
                                problems.add(name + ": want " + label + ", got " + o);
                            }
                            return;
                        }
                    }
                } catch (Exception e) {
                    synchronized (problems) {
                        problems.add(name + ": " + e);
                    }
                }
            }, "stream " + name);
            t.start();
            return t;
        }
    }

    public static void main(String[] args) throws Exception {
        String simPath = args[0];
        Sim s3 = new Sim(simPath, "--type", "3", "--pty", "--reply", "auto");
        Sim s2 = new Sim(simPath, "--type", "2", "--pty", "--reply", "none");
        EndToEnd.writeRegistry(EndToEnd.key("COM", "COM5", s3.device, "COM6", s2.device));
        Lane a = new Lane("A", s3);
        Lane b = new Lane("B", s2);
        a.session = ScannerSession.builder().deviceType(3).serial(5).open();
        b.session = ScannerSession.builder().deviceType(2).serial(6).open();
        a.session.listen(a.listener());
        b.session.listen(b.listener());

        List<String> problems = new ArrayList<>();
        int n = 25;
        Thread ta = a.stream(0, n, problems);
        Thread tb = b.stream(0, n, problems);
        ta.join();
        tb.join();
        // Close B while A streams.
        Thread ta2 = a.stream(n, n, problems);
        b.session.close();
        ta2.join();
        for (String p : problems) check(p, false);
        eq("nothing left over on A", 0, a.got.size());
        eq("nothing left over on B", 0, b.got.size());
        a.session.close();
        s3.close();
        s2.close();

        handles();
        System.out.println(EndToEnd.failures == 0 ? "PASS" : EndToEnd.failures + " checks failed");
        System.exit(EndToEnd.failures == 0 ? 0 : 1);
    }

    /** Closed, stale and invented handles: IllegalArgumentException, close 101; never reused. */
    static void handles() {
        long h = KolvexDevice.create();
        check("a new handle is 2 or more: " + h, h >= 2);
        KolvexDevice.close(h);  // frees it
        eq("close of a freed handle", 101, KolvexDevice.close(h));
        long[] unknown = {h, 0, -1, 999_999_999L};
        for (long u : unknown) {
            try {
                KolvexDevice.getPropertyNumber(u, 9);
                check("handle " + u + ": no exception", false);
            } catch (IllegalArgumentException e) {
                check("handle " + u + ": message \"" + e.getMessage() + "\"",
                        ("no Kolvex device with handle " + u).equals(e.getMessage()));
            }
            try {
                KolvexDevice.waitEvent(u, 0);
                check("waitEvent on handle " + u + ": no exception", false);
            } catch (IllegalArgumentException expected) {
                // defined
            }
        }
        long next = KolvexDevice.create();
        check("handles are never given twice: " + next + " after " + h, next > h);
        KolvexDevice.close(next);
        // The default device is never freed: it answers after its close as a closed service.
        KolvexDevice.close(KolvexDevice.DEFAULT);
        eq("default device State after close", 1, KolvexDevice.getPropertyNumber(KolvexDevice.DEFAULT, 9));
    }
}
