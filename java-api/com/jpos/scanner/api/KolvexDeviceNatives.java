package com.jpos.scanner.api;

import com.jpos.scanner.KolvexDevice;

/**
 * The natives of one device handle. Once closed (a handle of its own is then freed) or when
 * another thread's close frees it meanwhile, every call answers as a closed service does,
 * never with the natives' IllegalArgumentException for an unknown handle.
 */
final class KolvexDeviceNatives implements ScannerNatives, ScannerEvents {
    private static final int CLOSED = ResultCode.OPOS_E_CLOSED;
    private final long h;
    private final boolean own;      // freed by close
    private volatile boolean freed;  // close of an own handle has begun

    KolvexDeviceNatives(long handle, boolean own) {
        this.h = handle;
        this.own = own;
    }

    /** Whether the loaded library has the KolvexDevice natives (asked once per class loader). */
    static boolean supported() {
        return DeviceProbe.SUPPORTED;
    }

    private static final class DeviceProbe {
        static final boolean SUPPORTED = probe();

        private static boolean probe() {
            try {
                KolvexDevice.connectionState(KolvexDevice.DEFAULT);
                return true;
            } catch (UnsatisfiedLinkError older) {
                return false;
            }
        }
    }

    long handle() {
        return h;
    }

    /** Frees n when it is a device object of its own (not the shared default device). */
    static void freeIfOwn(ScannerNatives n) {
        if (n instanceof KolvexDeviceNatives && ((KolvexDeviceNatives) n).own) n.close();
    }

    // The natives' answer for an unknown handle, taken as "closed".
    private boolean gone() {
        return freed;
    }

    @Override public int open(int devType, int commuType, int comPort, int keep) {
        if (gone()) return CLOSED;
        try {
            return KolvexDevice.open(h, devType, commuType, comPort, keep);
        } catch (IllegalArgumentException unknown) {
            return CLOSED;
        }
    }

    @Override public int close() {
        if (own) {
            if (freed) return CLOSED;
            freed = true;
        }
        return KolvexDevice.close(h);  // 101 for an unknown handle, never an exception
    }

    @Override public int claimDevice(int timeout) {
        if (gone()) return CLOSED;
        try {
            return KolvexDevice.claimDevice(h, timeout);
        } catch (IllegalArgumentException unknown) {
            return CLOSED;
        }
    }

    @Override public int releaseDevice() {
        if (gone()) return CLOSED;
        try {
            return KolvexDevice.releaseDevice(h);
        } catch (IllegalArgumentException unknown) {
            return CLOSED;
        }
    }

    @Override public int clearInput() {
        if (gone()) return CLOSED;
        try {
            return KolvexDevice.clearInput(h);
        } catch (IllegalArgumentException unknown) {
            return CLOSED;
        }
    }

    // What a closed service answers for a property.
    private static int closedNumber(int index) {
        if (index == ScannerProperty.PIDX_ResultCode) return CLOSED;
        if (index == ScannerProperty.PIDX_State) return ScannerProperty.OPOS_S_CLOSED;
        return 0;
    }

    @Override public int getNumber(int index) {
        if (gone()) return closedNumber(index);
        try {
            return KolvexDevice.getPropertyNumber(h, index);
        } catch (IllegalArgumentException unknown) {
            return closedNumber(index);
        }
    }

    @Override public void setNumber(int index, int value) {
        if (gone()) return;
        try {
            KolvexDevice.setPropertyNumber(h, index, value);
        } catch (IllegalArgumentException unknown) {
            // closed meanwhile: nothing to set
        }
    }

    @Override public byte[] getString(int index) {
        if (gone()) return new byte[0];
        try {
            byte[] b = KolvexDevice.getPropertyString(h, index);
            return b == null ? new byte[0] : b;
        } catch (IllegalArgumentException unknown) {
            return new byte[0];
        }
    }

    @Override public int waitEvent(int timeoutMs) {
        if (gone()) return EVENT_CLOSED;
        try {
            return KolvexDevice.waitEvent(h, timeoutMs);
        } catch (IllegalArgumentException unknown) {
            return EVENT_CLOSED;
        }
    }

    @Override public int connectionState() {
        if (gone()) return STATE_UNKNOWN;
        try {
            return KolvexDevice.connectionState(h);
        } catch (IllegalArgumentException unknown) {
            return STATE_UNKNOWN;
        }
    }

    @Override public String raiseCallingThread() {
        return raise();
    }

    /** The Kolvex natives' raise, or what is left with a library older than that native. */
    static String raise() {
        try {
            String how = KolvexDevice.raiseThreadPriority();
            return how == null ? "left as it was: no answer from the natives" : how;
        } catch (UnsatisfiedLinkError older) {
            return "left as it was: the loaded libKolvex predates raiseThreadPriority";
        }
    }

    @Override public String lastReason() {
        if (gone()) return "";
        try {
            String r = KolvexDevice.lastReason(h);
            return r == null ? "" : r;
        } catch (IllegalArgumentException unknown) {
            return "";
        }
    }
}
