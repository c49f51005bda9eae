package com.jpos.scanner.api;

import static com.jpos.scanner.api.ScannerProperty.PIDX_DataCount;
import static com.jpos.scanner.api.ScannerProperty.PIDX_DataEventEnabled;
import static com.jpos.scanner.api.ScannerProperty.PIDX_FreezeEvents;
import static com.jpos.scanner.api.ScannerProperty.PIDX_ResultCode;

/**
 * Takes one waiting scan from the natives into their scan properties: the one piece of code
 * that decides whether a scan was handed over. {@link ScannerSession} and the JavaPOS service
 * both use it.
 *
 * <p>Setting DataEventEnabled makes the natives hand over the oldest queued scan (unless
 * FreezeEvents holds it back). Whether they did cannot be read from DataCount: the receive
 * path may queue a scan at the same moment, which keeps DataCount where it was although a scan
 * was taken. So:
 *
 * <ul>
 *   <li>natives opened without keep-data-events reset DataEventEnabled exactly when they hand
 *       a scan over: that is the answer;
 *   <li>natives opened with keep-data-events leave it set. There the answer follows from what
 *       the caller guarantees: DataCount read above 0, FreezeEvents read clear, and nothing
 *       else takes scans or empties the queue meanwhile (ClearInput, release, close and other
 *       hand-overs run under the same lock as this call). The receive path only ever adds to
 *       the queue, so the natives then hand over a scan, whatever arrives meanwhile.
 * </ul>
 *
 * The caller serialises: one {@code take} at a time per natives object, and no ClearInput,
 * ReleaseDevice, Close or FreezeEvents change concurrently with it.
 */
public final class HandOver {
    /** What {@link #take} found. */
    public enum Outcome {
        /** No scan was waiting (or another thread emptied the queue meanwhile). */
        NONE,
        /** A scan was handed over: the scan properties hold it. */
        DELIVERED,
        /** Scans wait but none was handed over (FreezeEvents, or the natives declined). */
        HELD,
        /** Setting DataEventEnabled failed: {@link Result#resultCode} says why. */
        FAILED,
    }

    /** The outcome, the result code of a failure and the scans still queued afterwards. */
    public static final class Result {
        public final Outcome outcome;
        public final int resultCode;
        public final int stillQueued;

        Result(Outcome outcome, int resultCode, int stillQueued) {
            this.outcome = outcome;
            this.resultCode = resultCode;
            this.stillQueued = stillQueued;
        }

        @Override
        public String toString() {
            return outcome + " rc=" + resultCode + " queued=" + stillQueued;
        }
    }

    private static final Result NONE = new Result(Outcome.NONE, ResultCode.OPOS_SUCCESS, 0);

    private HandOver() {}

    /**
     * Asks the natives for the next waiting scan. keepDataEvents is what the natives were
     * opened with. On {@link Outcome#DELIVERED} the scan is in ScanData, ScanDataLabel and
     * ScanDataType; read them before the next take.
     */
    public static Result take(ScannerNatives n, boolean keepDataEvents) {
        int before = n.getNumber(PIDX_DataCount);
        if (before <= 0) return NONE;
        boolean frozen = keepDataEvents && n.getNumber(PIDX_FreezeEvents) != 0;
        n.setNumber(PIDX_DataEventEnabled, 1);
        int rc = n.getNumber(PIDX_ResultCode);
        if (rc != ResultCode.OPOS_SUCCESS) {
            return new Result(Outcome.FAILED, rc, n.getNumber(PIDX_DataCount));
        }
        boolean delivered = keepDataEvents ? !frozen : n.getNumber(PIDX_DataEventEnabled) == 0;
        if (delivered) return new Result(Outcome.DELIVERED, rc, n.getNumber(PIDX_DataCount));
        int after = n.getNumber(PIDX_DataCount);
        return after <= 0 ? NONE : new Result(Outcome.HELD, rc, after);
    }
}
