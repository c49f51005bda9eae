package com.jpos.scanner.api;

import com.jpos.scanner.Kolvex;
import com.jpos.scanner.KolvexDevice;
import com.jpos.scanner.KolvexEvents;

/**
 * The native methods a session uses. {@link #kolvex()} is the real service behind
 * {@code com.jpos.scanner.Kolvex}; a test may hand a session its own implementation.
 */
public interface ScannerNatives {
    int open(int devType, int commuType, int comPort, int keepDataEvents);

    int close();

    int claimDevice(int timeout);

    int releaseDevice();

    int clearInput();

    int getNumber(int index);

    void setNumber(int index, int value);

    byte[] getString(int index);

    /**
     * The default device of this process's native Scanner service (libKolvex / Kolvex.dll): the
     * one behind {@code com.jpos.scanner.Kolvex}. Reached through {@link KolvexDevice} with
     * handle {@link KolvexDevice#DEFAULT} where the library has those natives (the same code
     * path as {@link #newDevice()}), else through the Kolvex class. It is a
     * {@link ScannerEvents} too when the library has the extension natives. Its close does not
     * free it.
     */
    static ScannerNatives kolvex() {
        Kolvex k = new Kolvex();  // loads the library, or says why it cannot
        if (KolvexDeviceNatives.supported()) return new KolvexDeviceNatives(KolvexDevice.DEFAULT, false);
        KolvexEvents ev = KolvexNatives.events();
        return ev == null ? new KolvexNatives(k) : new KolvexEventNatives(k, ev);
    }

    /**
     * A device object of its own, so that any number can be open in one process (each on its
     * own port); its close frees it. With a library older than the device natives, the default
     * device instead (one open per process, as that library allows).
     */
    static ScannerNatives newDevice() {
        new Kolvex();  // loads the library, or says why it cannot
        if (!KolvexDeviceNatives.supported()) return kolvex();
        return new KolvexDeviceNatives(KolvexDevice.create(), true);
    }

    /**
     * Whether the loaded libKolvex has device objects (KolvexDevice), so that any number of
     * devices can be open in the process. Loads the library first (UnsatisfiedLinkError with the
     * reason when it cannot).
     */
    static boolean manyDevices() {
        new Kolvex();
        return KolvexDeviceNatives.supported();
    }

    /**
     * Whether open devices of other natives objects may coexist with this one in the process
     * (false for the one default device of a library without device natives).
     */
    default boolean manyPerProcess() {
        return true;
    }

    /**
     * Raises the calling thread, one that waits for this service's events, as far as the OS
     * allows without privileges (see {@code KolvexDevice.raiseThreadPriority}), and says what
     * was done. Natives that do not raise threads leave it as it was; a refusal is an answer,
     * not a failure. A session calls it once at the start of its listener thread.
     */
    default String raiseCallingThread() {
        return "left as it was: these natives do not raise threads";
    }
}

class KolvexNatives implements ScannerNatives {
    private final Kolvex k;

    KolvexNatives(Kolvex k) {
        this.k = k;
    }

    /** The extension natives, or null when the loaded library is older than them. */
    static KolvexEvents events() {
        return EventsProbe.EVENTS;
    }

    // Asked once per class loader: a library either has the natives or it does not.
    private static final class EventsProbe {
        static final KolvexEvents EVENTS = probe();

        private static KolvexEvents probe() {
            try {
                KolvexEvents ev = new KolvexEvents();
                ev.connectionState();
                return ev;
            } catch (UnsatisfiedLinkError older) {
                return null;
            }
        }
    }

    @Override public int open(int devType, int commuType, int comPort, int keep) {
        return k.Open(devType, commuType, comPort, keep);
    }
    @Override public boolean manyPerProcess() { return false; }
    @Override public int close() { return k.Close(); }
    @Override public int claimDevice(int timeout) { return k.ClaimDevice(timeout); }
    @Override public int releaseDevice() { return k.ReleaseDevice(); }
    @Override public int clearInput() { return k.ClearInput(); }
    @Override public int getNumber(int index) { return k.GetPropertyNumber(index); }
    @Override public void setNumber(int index, int value) { k.SetPropertyNumber(index, value); }
    @Override public byte[] getString(int index) { return k.GetPropertyString(index); }
    @Override public String raiseCallingThread() { return KolvexDeviceNatives.raise(); }
}

/** The natives of a library with the event wait, connection state and reason. */
final class KolvexEventNatives extends KolvexNatives implements ScannerEvents {
    private final KolvexEvents ev;

    KolvexEventNatives(Kolvex k, KolvexEvents ev) {
        super(k);
        this.ev = ev;
    }

    @Override public int waitEvent(int timeoutMs) { return ev.waitEvent(timeoutMs); }
    @Override public int connectionState() { return ev.connectionState(); }
    @Override public String lastReason() {
        String r = ev.lastReason();
        return r == null ? "" : r;
    }
}
