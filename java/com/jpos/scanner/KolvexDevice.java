package com.jpos.scanner;

/**
 * The native Scanner service by device handle: any number of service objects in one process,
 * each with its own channel, queue, event wait, connection state and reason. Each native does
 * what the {@link Kolvex} or {@link KolvexEvents} native of the same name does, on the device
 * the handle names; {@link #DEFAULT} is the device behind those two classes, so one code path
 * serves both.
 *
 * <p>An unknown handle (never given, already freed, 0, negative) makes every native except
 * {@link #close} throw IllegalArgumentException "no Kolvex device with handle N"; close answers
 * 101 (OPOS_E_CLOSED). A handle value is never given out twice. A thread inside
 * {@link #waitEvent} while another closes or frees the device wakes with EVENT_CLOSED.
 * Devices other than the default tag their trace lines with their port.
 */
public final class KolvexDevice {
    /** The default device: the one behind the natives of Kolvex and KolvexEvents. Never freed. */
    public static final long DEFAULT = 1L;

    static {
        // The library is loaded the way Kolvex loads it; a failure is reported by the next
        // Kolvex, KolvexEvents or KolvexLoader.load(), which try again.
        KolvexLoader.tryLoad();
    }

    private KolvexDevice() {}

    /** A new service object, closed. Handles start at 2, grow, and are never given out twice. */
    public static native long create();

    /** As Kolvex.Open. 106 when another open device of this process already uses that port. */
    public static native int open(long h, int devType, int commuType, int comPort, int keepDataEvents);

    /** Closes the device; for a handle other than DEFAULT also frees it: the handle is then unknown. */
    public static native int close(long h);

    public static native int loadAddOn(long h, String libFile, String funcName, int channel,
                                       int activeValue, int pulseOnScan, int pulseMs, int suffix);

    public static native int claimDevice(long h, int timeout);

    public static native int clearInput(long h);

    public static native int releaseDevice(long h);

    public static native void freezeEvents(long h, int freeze);

    public static native byte[] getPropertyString(long h, int index);

    public static native int setPropertyNumber(long h, int index, int value);

    public static native int getPropertyNumber(long h, int index);

    /** As KolvexEvents.waitEvent; EVENT_CLOSED when the device is closed or freed meanwhile. */
    public static native int waitEvent(long h, int timeoutMs);

    public static native int connectionState(long h);

    public static native String lastReason(long h);

    /**
     * Raises the calling thread as far as the OS allows without privileges, as the framework
     * raises its receive thread, so that a thread waiting for scan events wakes without
     * queueing behind a busy machine's other work: on Windows THREAD_PRIORITY_HIGHEST; on
     * Linux SCHED_FIFO priority 1 where RLIMIT_RTPRIO allows it, else a short time slice
     * (0.1 ms) where the kernel takes one (6.12 and later), else nothing. Needs no device.
     * Returns what was done, in words ("left as it was: WHY" when nothing was); never throws
     * for a refusal. A library older than this native throws UnsatisfiedLinkError.
     */
    public static native String raiseThreadPriority();
}
