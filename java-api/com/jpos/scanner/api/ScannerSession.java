package com.jpos.scanner.api;

import static com.jpos.scanner.api.ScannerProperty.*;

import java.util.concurrent.TimeUnit;
import java.util.logging.Logger;

/**
 * An opened, claimed and enabled scanner, closed by {@link #close()} (try-with-resources).
 *
 * <pre>
 * try (ScannerSession s = ScannerSession.builder().deviceType(DEV_TYPE3).serial(1).open()) {
 *     s.listen(scan -&gt; System.out.println(scan));
 *     ...
 * }
 * </pre>
 *
 * Any number of sessions may be open at once, each on a device object of its own (each on its
 * own port: a port another open session uses gives OPOS_E_ILLEGAL). {@link Builder#defaultDevice()}
 * uses the process's default device instead, the one behind {@code com.jpos.scanner.Kolvex},
 * through the same code. With a library older than the device natives there is only that
 * default device: one session per process, a second one's open gives OPOS_E_ILLEGAL. Every
 * failure of the service is thrown as a ScannerException carrying its result code and, where
 * the service gives one, its reason.
 *
 * With natives that offer {@link ScannerEvents} (libKolvex of this version), the listener
 * thread sleeps in the native event wait and gets each scan as soon as it is queued, and
 * connection lost/back reaches {@link ScanListener#onStatus}; with older natives it looks at
 * DataCount every poll interval.
 */
public final class ScannerSession implements AutoCloseable {
    private static final Logger LOG = Logger.getLogger(ScannerSession.class.getName());
    /**
     * How long close waits for a listener call in progress to return. Beyond it close goes on:
     * the listener may itself wait for the thread that closes (a UI toolkit's invoke-and-wait)
     * or for a lock that thread holds, and neither may hang the application.
     */
    static final long CLOSE_WAIT_MS = 2000;
    // Device and communication types: the values generated from service/ScannerTypes.h.

    /** Device types of Open: how the service frames received bytes and which commands it sends. */
    public static final int DEV_TYPE1 = ScannerTypes.DEV_TYPE1, DEV_TYPE2 = ScannerTypes.DEV_TYPE2,
            DEV_TYPE3 = ScannerTypes.DEV_TYPE3, DEV_TYPE4 = ScannerTypes.DEV_TYPE4;

    /**
     * Communication types of Open. COMM_COM1 opens (as serial port 1) but has no transport, so
     * ClaimDevice refuses it with OPOS_E_NOEXIST.
     */
    public static final int COMM_COM1 = ScannerTypes.COMM_COM1, COMM_SERIAL = ScannerTypes.COMM_SERIAL,
            COMM_UDP = ScannerTypes.COMM_UDP, COMM_HID = ScannerTypes.COMM_HID;

    /** Settings of a session; {@link #open()} makes one. */
    public static final class Builder {
        private int devType = DEV_TYPE3;
        private int commuType = COMM_HID;
        private int comPort = 0;
        private boolean keepDataEvents = false;
        private boolean decodeData = true;
        private boolean autoDisable = false;
        private long pollMillis = 50;
        private ScannerNatives natives;
        private boolean defaultDevice;
        private boolean raiseListener = true;

        private Builder() {}

        /** Device type DEV_TYPE1 to DEV_TYPE4 (DEV_TYPE3 by default). */
        public Builder deviceType(int type) {
            devType = type;
            return this;
        }

        /** A serial scanner on COM port n ("COM" transport). */
        public Builder serial(int port) {
            commuType = COMM_SERIAL;
            comPort = port;
            return this;
        }

        /** A UDP scanner with the settings every udp channel shares (port 0). */
        public Builder udp() {
            return udp(0);
        }

        /** A UDP scanner with the framework's settings of suffix n (1 to 255; 0: shared). */
        public Builder udp(int port) {
            commuType = COMM_UDP;
            comPort = port;
            return this;
        }

        /** A USB HID-POS scanner (the default), with the settings every HID channel shares. */
        public Builder hid() {
            return hid(0);
        }

        /** A USB HID-POS scanner with the framework's settings of suffix n (1 to 255; 0: shared). */
        public Builder hid(int port) {
            commuType = COMM_HID;
            comPort = port;
            return this;
        }

        /** Any communication type and port, as Open takes them. */
        public Builder communication(int type, int port) {
            commuType = type;
            comPort = port;
            return this;
        }

        /** Keep DataEventEnabled set after each scan (off by default). */
        public Builder keepDataEvents(boolean keep) {
            keepDataEvents = keep;
            return this;
        }

        /** Ask for symbology decoding and ScanDataLabel (on by default). */
        public Builder decodeData(boolean decode) {
            decodeData = decode;
            return this;
        }

        /** Let the device disable itself after each scan (off by default). */
        public Builder autoDisable(boolean disable) {
            autoDisable = disable;
            return this;
        }

        /**
         * How long the listener sleeps between two looks at DataCount (50 ms by default): with
         * natives that have no event wait, or while FreezeEvents holds waiting scans back.
         */
        public Builder pollInterval(long amount, TimeUnit unit) {
            long ms = unit.toMillis(amount);
            if (ms < 1) throw new IllegalArgumentException("poll interval below 1 ms");
            pollMillis = ms;
            return this;
        }

        /**
         * Whether the listener thread raises itself when it starts (on by default), as the
         * framework raises its serial receive thread: on Linux SCHED_FIFO priority 1 where
         * RLIMIT_RTPRIO allows it, else a short time slice where the kernel takes one; on
         * Windows THREAD_PRIORITY_HIGHEST. A scan then reaches the listener without waiting
         * for a free core on a busy machine. The listener's own calls run at that priority
         * too: keep them short, or turn this off. What the OS refuses leaves the thread as it
         * was and never fails the session ({@link #listenerPriority()} says what was done).
         */
        public Builder raiseListenerPriority(boolean raise) {
            raiseListener = raise;
            return this;
        }

        /**
         * The native service to drive; when not given, a device object of libKolvex of its own
         * ({@link ScannerNatives#newDevice()}), or the default one ({@link #defaultDevice()}).
         */
        public Builder natives(ScannerNatives n) {
            natives = n;
            return this;
        }

        /**
         * Use the process's default device (the one behind com.jpos.scanner.Kolvex, shared with
         * code that uses that class) instead of a device object of the session's own.
         */
        public Builder defaultDevice() {
            defaultDevice = true;
            return this;
        }

        /** Opens, claims and enables the scanner. On failure nothing stays open. */
        public ScannerSession open() throws ScannerException {
            ScannerNatives n = natives != null ? natives
                    : defaultDevice ? ScannerNatives.kolvex() : ScannerNatives.newDevice();
            try {
                return new ScannerSession(n, this);
            } catch (ScannerException | RuntimeException | Error e) {
                KolvexDeviceNatives.freeIfOwn(n);  // a device object of the session's own
                throw e;
            }
        }
    }

    public static Builder builder() {
        return new Builder();
    }

    private final ScannerNatives n;
    private final ScannerEvents ev;  // null: the natives have no event wait
    private final long pollMillis;
    private final boolean keepDataEvents;
    private final boolean raiseListener;
    private volatile String listenerPriority;  // what the listener thread's raise did
    private final Object pullLock = new Object();  // one pull at a time (listener or caller)
    private final Object wakeLock = new Object();  // the listener's sleep and its state below
    private boolean stopping;                      // guarded by wakeLock
    private Thread listener;                       // guarded by wakeLock
    private boolean inWait;        // the listener sleeps in the native wait; guarded by wakeLock
    private boolean listenerDone;  // the listener thread has left its loop; guarded by wakeLock
    private boolean closed;                        // guarded by this

    private ScannerSession(ScannerNatives natives, Builder b) throws ScannerException {
        n = natives;
        ev = natives instanceof ScannerEvents ? (ScannerEvents) natives : null;
        pollMillis = b.pollMillis;
        keepDataEvents = b.keepDataEvents;
        raiseListener = b.raiseListener;
        int rc = n.open(b.devType, b.commuType, b.comPort, b.keepDataEvents ? 1 : 0);
        if (rc != ResultCode.OPOS_SUCCESS) throw failure("Open", rc);
        // Open answers the service's own result (OPOS_E_ILLEGAL when already opened,
        // OPOS_E_NOEXIST for serial port 0). A natives implementation that answers 0 without
        // opening still shows as State closed, with its reason in ResultCode.
        if (n.getNumber(PIDX_State) == OPOS_S_CLOSED) {
            throw failure("Open", n.getNumber(PIDX_ResultCode));
        }
        try {
            rc = n.claimDevice(0);
            if (rc != ResultCode.OPOS_SUCCESS) throw failure("ClaimDevice", rc);
            setChecked(PIDXScan_DecodeData, b.decodeData ? 1 : 0);
            setChecked(PIDX_AutoDisable, b.autoDisable ? 1 : 0);
            setChecked(PIDX_DeviceEnabled, 1);
        } catch (ScannerException e) {
            n.close();  // releases a claimed device too
            throw e;
        }
    }

    // A failure of a native call, with the service's reason when it gives one.
    private ScannerException failure(String operation, int rc) {
        return new ScannerException(operation, rc, lastReason());
    }

    /** Why the last operation of the service failed, or "" (also with natives that do not say). */
    public String lastReason() {
        if (ev == null) return "";
        try {
            String r = ev.lastReason();
            return r == null ? "" : r;
        } catch (LinkageError broken) {
            return "";
        }
    }

    /**
     * The scanner's connection: {@link ScannerEvents#STATE_ONLINE} or
     * {@link ScannerEvents#STATE_OFFLINE}, or {@link ScannerEvents#STATE_UNKNOWN} when the
     * natives or the framework report no status.
     */
    public int connectionState() {
        if (ev == null) return ScannerEvents.STATE_UNKNOWN;
        try {
            return ev.connectionState();
        } catch (LinkageError broken) {
            return ScannerEvents.STATE_UNKNOWN;
        }
    }

    private void setChecked(int index, int value) throws ScannerException {
        n.setNumber(index, value);
        int rc = n.getNumber(PIDX_ResultCode);
        if (rc != ResultCode.OPOS_SUCCESS) {
            throw new ScannerException("SetPropertyNumber(" + ScannerProperty.name(index) + ")", rc);
        }
    }

    private synchronized void ensureOpen() throws ScannerException {
        if (closed) throw new ScannerException("session", ResultCode.OPOS_E_CLOSED);
    }

    /** Sets a numeric property; throws when ResultCode then reads other than OPOS_SUCCESS. */
    public void setNumber(int index, int value) throws ScannerException {
        ensureOpen();
        synchronized (pullLock) {
            setChecked(index, value);
        }
    }

    public int getNumber(int index) throws ScannerException {
        ensureOpen();
        return n.getNumber(index);
    }

    /** A byte-string property's bytes; never null. */
    public byte[] getBytes(int index) throws ScannerException {
        ensureOpen();
        byte[] b = n.getString(index);
        return b == null ? new byte[0] : b;
    }

    /** Scans waiting in the service (DataCount). */
    public int dataCount() throws ScannerException {
        return getNumber(PIDX_DataCount);
    }

    /** Drops every waiting scan. */
    public void clearInput() throws ScannerException {
        ensureOpen();
        int rc;
        synchronized (pullLock) {
            rc = n.clearInput();
        }
        if (rc != ResultCode.OPOS_SUCCESS) throw failure("ClearInput", rc);
    }

    /**
     * Takes the next waiting scan, or returns null when none is waiting (or FreezeEvents holds
     * it back). Does not wait.
     */
    public Scan pull() throws ScannerException {
        ensureOpen();
        return pullOnce();
    }

    private Scan pullOnce() throws ScannerException {
        return pullOnce(null);
    }

    // held[0] is set when scans wait but none was delivered (FreezeEvents holds them back).
    private Scan pullOnce(boolean[] held) throws ScannerException {
        // Everything of this session that takes scans, empties the queue or changes
        // FreezeEvents runs under pullLock, as HandOver needs.
        synchronized (pullLock) {
            HandOver.Result r = HandOver.take(n, keepDataEvents);
            switch (r.outcome) {
                case DELIVERED:
                    return new Scan(n.getString(PIDXScan_ScanDataLabel),
                            n.getString(PIDXScan_ScanData), n.getNumber(PIDXScan_ScanDataType));
                case FAILED:
                    if (held != null) held[0] = true;
                    throw new ScannerException("SetPropertyNumber(PIDX_DataEventEnabled)", r.resultCode);
                case HELD:
                    if (held != null) held[0] = true;
                    return null;
                default:
                    return null;
            }
        }
    }

    /**
     * Starts the listener thread: it pulls each waiting scan and hands it to the listener. With
     * the native event wait it sleeps there until a scan is queued, the connection changes or
     * the session closes; without it, it looks at DataCount and sleeps for the poll interval
     * whenever nothing is waiting. One listener per session.
     */
    public void listen(ScanListener l) throws ScannerException {
        if (l == null) throw new IllegalArgumentException("listener is null");
        ensureOpen();
        synchronized (wakeLock) {
            // A listener thread that ended (a fatal error) may be replaced.
            if (listener != null && !listenerDone) {
                throw new IllegalStateException("a listener is already running");
            }
            if (stopping) throw new ScannerException("session", ResultCode.OPOS_E_CLOSED);
            listenerDone = false;
            listener = new Thread(() -> listenLoop(l), "scanner-listener");
            listener.setDaemon(true);
            listener.start();
        }
    }

    /**
     * What the listener thread's raise did, in the natives' words ("left as it was: WHY" when
     * nothing was, "normal (not raised)" when turned off), or null before it has started.
     */
    public String listenerPriority() {
        return listenerPriority;
    }

    // Once at the start of the listener thread; whatever happens, the thread goes on.
    private void raiseListenerThread() {
        String how;
        if (!raiseListener) {
            how = "normal (not raised)";
        } else {
            try {
                how = n.raiseCallingThread();
            } catch (RuntimeException | LinkageError refused) {
                how = "left as it was: " + refused;
            }
        }
        final String said = how == null ? "left as it was: no answer from the natives" : how;
        listenerPriority = said;
        LOG.fine(() -> "scan listener thread priority: " + said);
    }

    private void listenLoop(ScanListener l) {
        try {
            raiseListenerThread();
            if (ev == null || !waitLoop(l)) pollLoop(l);
        } finally {
            synchronized (wakeLock) {
                listenerDone = true;
                wakeLock.notifyAll();
            }
        }
    }

    private boolean stopping() {
        synchronized (wakeLock) {
            return stopping;
        }
    }

    // Hands every deliverable waiting scan to the listener. True when scans are left waiting
    // that could not be delivered (FreezeEvents, a failed pull), false when none is left.
    private boolean drain(ScanListener l) {
        boolean[] held = {false};
        while (!stopping()) {
            held[0] = false;
            Scan s = null;
            try {
                s = pullOnce(held);
            } catch (ScannerException e) {
                deliverError(l, e);
                return true;  // tried again after the poll interval, as when polling
            }
            if (s == null) return held[0];
            try {
                l.onScan(s);
            } catch (Throwable e) {
                listenerThrew(l, "onScan", e);
            }
        }
        return false;
    }

    // The listener over the native event wait. False when the wait turned out not to work
    // (the caller falls back to polling); true when the session stops or the natives closed.
    private boolean waitLoop(ScanListener l) {
        int state = connectionState();
        while (true) {
            boolean held = drain(l);
            int m;
            synchronized (wakeLock) {
                if (stopping) return true;
                inWait = true;
            }
            try {
                // Scans held back by FreezeEvents are looked at again after the poll interval;
                // otherwise only an event wakes us.
                m = ev.waitEvent(held ? (int) Math.min(pollMillis, Integer.MAX_VALUE) : -1);
            } catch (RuntimeException | LinkageError broken) {
                return false;
            } finally {
                synchronized (wakeLock) {
                    inWait = false;
                    wakeLock.notifyAll();
                }
            }
            if (stopping()) return true;
            if ((m & ScannerEvents.EVENT_CLOSED) != 0) return true;
            if ((m & ScannerEvents.EVENT_STATUS) != 0) {
                int now = connectionState();
                if (now != state) {
                    state = now;
                    try {
                        l.onStatus(now);
                    } catch (Throwable e) {
                        listenerThrew(l, "onStatus", e);
                    }
                }
            }
        }
    }

    private void pollLoop(ScanListener l) {
        while (true) {
            drain(l);
            synchronized (wakeLock) {
                if (stopping) return;
                try {
                    wakeLock.wait(pollMillis);
                } catch (InterruptedException e) {
                    return;
                }
            }
        }
    }

    private static void deliverError(ScanListener l, Exception e) {
        try {
            l.onError(e);
        } catch (Throwable t) {
            // A failing error handler must not end the listener thread either.
            ListenerFailures.handle(LOG, "ScanListener.onError", t);
        }
    }

    // Whatever the listener threw is logged and reported to its onError; the thread goes on
    // unless the JVM must not (see ListenerFailures).
    private static void listenerThrew(ScanListener l, String method, Throwable t) {
        ListenerFailures.handle(LOG, "ScanListener." + method, t);
        deliverError(l, ListenerFailures.asException(t));
    }

    /** Whether the listener thread is running. */
    public boolean isListening() {
        synchronized (wakeLock) {
            return listener != null && listener.isAlive();
        }
    }

    // Stops deliveries: returns once the listener thread has ended or sleeps in the native
    // wait, from which it returns without delivering anything (the natives' close wakes it),
    // or after CLOSE_WAIT_MS while a listener call is still running. Never waits for itself.
    private Thread stopListener(long deadline) {
        Thread t;
        boolean interrupted = false;
        synchronized (wakeLock) {
            stopping = true;
            wakeLock.notifyAll();
            t = listener;
            if (t == null || t == Thread.currentThread()) return null;
            while (!listenerDone && !inWait) {
                long left = (deadline - System.nanoTime()) / 1_000_000L;
                if (left <= 0) {
                    LOG.warning("close: the scan listener has not returned after " + CLOSE_WAIT_MS
                            + " ms; closing without waiting for it");
                    break;
                }
                try {
                    wakeLock.wait(left);
                } catch (InterruptedException e) {
                    interrupted = true;
                }
            }
        }
        if (interrupted) Thread.currentThread().interrupt();
        return t;
    }

    // Waits for t to end, until the deadline at most.
    private static void join(Thread t, long deadline) {
        if (t == null || t == Thread.currentThread()) return;
        boolean interrupted = false;
        while (t.isAlive()) {
            long left = (deadline - System.nanoTime()) / 1_000_000L;
            if (left <= 0) break;
            try {
                t.join(left);
            } catch (InterruptedException e) {
                interrupted = true;
            }
        }
        if (interrupted) Thread.currentThread().interrupt();
    }

    /**
     * Stops the listener, disables, releases and closes the scanner. Every step runs even when
     * one fails; the first failure is thrown afterwards. A second close does nothing.
     *
     * A listener call in progress is waited for up to {@value #CLOSE_WAIT_MS} ms; one that takes
     * longer (it may be waiting for the very thread that closes) finishes on its own, finding
     * the session closed, and no scan is delivered after it. Called from the listener, close
     * does not wait for the listener.
     */
    @Override
    public void close() throws ScannerException {
        synchronized (this) {
            if (closed) return;
            closed = true;
        }
        long deadline = System.nanoTime() + CLOSE_WAIT_MS * 1_000_000L;
        Thread t = stopListener(deadline);
        ScannerException first = null;
        synchronized (pullLock) {
            n.setNumber(PIDX_DeviceEnabled, 0);
            int rc = n.getNumber(PIDX_ResultCode);
            if (rc != ResultCode.OPOS_SUCCESS) {
                first = new ScannerException("SetPropertyNumber(PIDX_DeviceEnabled)", rc);
            }
            rc = n.releaseDevice();
            if (rc != ResultCode.OPOS_SUCCESS && first == null) first = failure("ReleaseDevice", rc);
            n.close();  // wakes a listener in the native wait
        }
        join(t, deadline);
        if (first != null) throw first;
    }
}
