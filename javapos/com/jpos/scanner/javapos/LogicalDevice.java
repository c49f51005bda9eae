package com.jpos.scanner.javapos;

import static com.jpos.scanner.api.ScannerProperty.OPOS_S_CLOSED;
import static com.jpos.scanner.api.ScannerProperty.PIDXScan_DecodeData;
import static com.jpos.scanner.api.ScannerProperty.PIDX_AutoDisable;
import static com.jpos.scanner.api.ScannerProperty.PIDX_DataEventEnabled;
import static com.jpos.scanner.api.ScannerProperty.PIDX_FreezeEvents;
import static com.jpos.scanner.api.ScannerProperty.PIDX_ResultCode;
import static com.jpos.scanner.api.ScannerProperty.PIDX_State;

import com.jpos.scanner.api.ScannerEvents;
import com.jpos.scanner.api.ScannerNatives;
import java.util.HashMap;
import java.util.Map;
import java.util.concurrent.CopyOnWriteArrayList;
import jpos.JposConst;
import jpos.JposException;

/**
 * One open logical device (a jpos.xml entry): its own natives device object, shared by every
 * service instance (control) opened on that logical name. Open is shared; the claim is
 * exclusive: a second claim waits for the owner's release or close, up to its time-out, then
 * fails with JPOS_E_TIMEOUT. One thread per device sleeps in the natives' event wait and wakes
 * the event thread of each control on it.
 *
 * Locks: OPEN (the table) before this (owner); neither is held across a natives call that may
 * wait on the device, nor while a listener runs.
 */
final class LogicalDevice {
    private static final Map<String, LogicalDevice> OPEN = new HashMap<>();  // guarded by OPEN
    private static final int WAIT_SLICE_MS = 2000;  // bounds the waiter's end if close never wakes it

    final String name;
    final ScannerNatives n;
    private final ScannerEvents ev;  // null: no event wait
    private final boolean raiseWaiter;
    private final CopyOnWriteArrayList<EventDelivery> deliveries = new CopyOnWriteArrayList<>();
    private int users;                      // guarded by OPEN
    private KolvexScannerService owner;     // guarded by this
    private Thread waiter;                  // guarded by this
    private boolean closed;                 // guarded by this

    private LogicalDevice(String name, ScannerNatives n, boolean raiseWaiter) {
        this.name = name;
        this.n = n;
        this.raiseWaiter = raiseWaiter;
        this.ev = n instanceof ScannerEvents ? (ScannerEvents) n : null;
    }

    /**
     * The device of this logical name, opened by the first control; later controls share it.
     * Natives of a library without device objects drive one scanner per process: a second
     * logical device is then refused.
     */
    static LogicalDevice attach(ServiceConfig cfg, String logicalName) throws JposException {
        synchronized (OPEN) {
            LogicalDevice d = OPEN.get(logicalName);
            if (d != null) {
                d.users++;
                return d;
            }
            ScannerNatives nat = createNatives(cfg);
            if (!nat.manyPerProcess()) {
                for (LogicalDevice other : OPEN.values()) {
                    if (!other.n.manyPerProcess()) {
                        throw new JposException(JposConst.JPOS_E_ILLEGAL, "open(\"" + logicalName
                                + "\"): the scanner service \"" + other.name + "\" is already open in this"
                                + " process; the Kolvex natives of this library drive one scanner per process");
                    }
                }
            }
            d = new LogicalDevice(logicalName, nat, cfg.raiseEventThreads);
            d.open(cfg);
            d.users = 1;
            OPEN.put(logicalName, d);
            d.startWaiter();
            return d;
        }
    }

    private static ScannerNatives createNatives(ServiceConfig cfg) throws JposException {
        try {
            ScannerNatives nat = cfg.natives.create();
            if (nat == null) throw new IllegalStateException("no natives");
            return nat;
        } catch (Exception | LinkageError e) {
            throw new JposException(JposConst.JPOS_E_NOSERVICE,
                    "open: cannot load the natives (" + cfg.nativesName + "): " + e, ServiceConfig.asException(e));
        }
    }

    private void open(ServiceConfig cfg) throws JposException {
        boolean ok = false;
        boolean ours = true;
        try {
            int rc = n.open(cfg.deviceType, cfg.commuType, cfg.port, 0);
            if (rc == JposConst.JPOS_E_ILLEGAL && !n.manyPerProcess()) {
                ours = false;  // opened by someone else in this process: not ours to close
                throw Results.failed("open", rc, "the Kolvex natives are already open in this"
                        + " process (one scanner service per process with this library)");
            }
            if (rc != Results.SUCCESS) throw Results.failed("open", rc, reason());
            if (n.getNumber(PIDX_State) == OPOS_S_CLOSED) {
                throw Results.failed("open", n.getNumber(PIDX_ResultCode), reason());
            }
            // The natives keep their properties from an earlier open; start from the defaults.
            n.setNumber(PIDX_DataEventEnabled, 0);
            n.setNumber(PIDX_FreezeEvents, 0);
            n.setNumber(PIDX_AutoDisable, 0);
            n.setNumber(PIDXScan_DecodeData, 0);
            ok = true;
        } finally {
            if (!ok && ours) n.close();  // a device object of our own is freed too
        }
    }

    /** The natives' failure text, or "" when they give none. */
    String reason() {
        return ev == null ? "" : ev.lastReason();
    }

    /** Leaves the device; the last control to leave closes the natives. */
    void detach() {
        boolean last;
        synchronized (OPEN) {
            last = --users == 0;
            if (last) OPEN.remove(name);
        }
        if (!last) return;
        Thread t;
        synchronized (this) {
            closed = true;
            owner = null;
            notifyAll();
            t = waiter;
        }
        n.close();  // wakes the event wait
        if (t != null && t != Thread.currentThread()) {
            try {
                t.join(EventDelivery.CLOSE_WAIT_MS + WAIT_SLICE_MS);
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
            }
        }
    }

    // ---- the exclusive claim among the controls of this device ----

    /**
     * Waits until no other control holds the claim, up to timeoutMs (-1: without limit), then
     * makes s the owner. Returns the ms waited. JPOS_E_TIMEOUT when the owner did not release
     * in time; JPOS_E_CLOSED when s is closed meanwhile.
     */
    synchronized long acquire(KolvexScannerService s, int timeoutMs) throws JposException {
        long start = System.nanoTime();
        boolean interrupted = false;
        try {
            while (owner != null && owner != s) {
                if (closed || s.closingOrClosed()) {
                    throw new JposException(JposConst.JPOS_E_CLOSED, "claim: the service was closed");
                }
                long waited = (System.nanoTime() - start) / 1_000_000L;
                if (timeoutMs >= 0 && waited >= timeoutMs) {
                    throw new JposException(JposConst.JPOS_E_TIMEOUT, "claim failed: JPOS_E_TIMEOUT (112):"
                            + " logical device \"" + name + "\" is claimed by another control and was not"
                            + " released within " + timeoutMs + " ms");
                }
                try {
                    wait(timeoutMs < 0 ? 0 : timeoutMs - waited);
                } catch (InterruptedException e) {
                    interrupted = true;
                    throw new JposException(JposConst.JPOS_E_FAILURE, "claim: interrupted while waiting for"
                            + " another control's release");
                }
            }
            owner = s;
            return (System.nanoTime() - start) / 1_000_000L;
        } finally {
            if (interrupted) Thread.currentThread().interrupt();
        }
    }

    /** s gives up the claim (release, close, or a claim that failed at the natives). */
    synchronized void giveUp(KolvexScannerService s) {
        if (owner == s) {
            owner = null;
            notifyAll();
        }
    }

    synchronized boolean owns(KolvexScannerService s) {
        return owner == s;
    }

    /** Wakes claims waiting on this device (a waiting control is being closed). */
    synchronized void wakeClaims() {
        notifyAll();
    }

    // ---- event wait ----

    void addDelivery(EventDelivery d) {
        deliveries.add(d);
    }

    void removeDelivery(EventDelivery d) {
        deliveries.remove(d);
    }

    private synchronized void startWaiter() {
        if (ev == null) return;
        waiter = new Thread(this::waitLoop, "kolvex-javapos-wait " + name);
        waiter.setDaemon(true);
        waiter.start();
    }

    private synchronized boolean isClosed() {
        return closed;
    }

    private void waitLoop() {
        if (raiseWaiter) EventDelivery.raise(n, "kolvex-javapos-wait " + name);
        while (!isClosed()) {
            int m;
            try {
                m = ev.waitEvent(WAIT_SLICE_MS);
            } catch (RuntimeException | LinkageError broken) {
                m = -1;  // natives without a working wait: the controls look at DataCount instead
            }
            if (m < 0 || (m & ScannerEvents.EVENT_CLOSED) != 0) {
                // Our close ends the wait; a close from elsewhere leaves them looking at DataCount.
                for (EventDelivery d : deliveries) d.waitEnded();
                return;
            }
            if (m == ScannerEvents.EVENT_NONE) continue;
            for (EventDelivery d : deliveries) d.wake((m & ScannerEvents.EVENT_STATUS) != 0);
        }
    }
}
