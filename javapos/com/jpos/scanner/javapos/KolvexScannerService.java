package com.jpos.scanner.javapos;

import static com.jpos.scanner.api.ScannerProperty.PIDXScan_DecodeData;
import static com.jpos.scanner.api.ScannerProperty.PIDX_AutoDisable;
import static com.jpos.scanner.api.ScannerProperty.PIDX_CheckHealthText;
import static com.jpos.scanner.api.ScannerProperty.PIDX_DataCount;
import static com.jpos.scanner.api.ScannerProperty.PIDX_DeviceEnabled;
import static com.jpos.scanner.api.ScannerProperty.PIDX_ResultCode;

import com.jpos.scanner.api.ScannerEvents;
import com.jpos.scanner.api.ScannerNatives;
import java.nio.charset.StandardCharsets;
import java.util.concurrent.locks.ReentrantLock;
import jpos.JposConst;
import jpos.JposException;
import jpos.services.EventCallbacks;

/**
 * A JavaPOS Scanner service of level 1.10 and later over the Kolvex natives: every method of
 * ScannerService110 and JposServiceInstance. It names no jpos interface itself, so it loads
 * with any JavaPOS jar; one thin subclass per level names that level's ScannerService1xx.
 *
 * Threads: the control may call from any thread, listeners included. Operations that may wait
 * on the device (claim, release, close, DeviceEnabled, DecodeData) run one at a time; no lock
 * of this service is held while a listener runs.
 *
 * Devices: each logical device (jpos.xml entry) has a device object of the natives of its own
 * ({@link LogicalDevice}), so controls on different logical names are open, claimed and
 * enabled at once. Controls on the same logical name share it: open is shared, claim is
 * exclusive (a second claim waits for the owner's release or close, up to its time-out).
 */
public abstract class KolvexScannerService {
    private static final int FOREVER = -1;  // JPOS_FOREVER
    private static final long CLAIM_RETRY_MS = 100;

    private final ServiceLevel level;
    private final ServiceConfig cfg;
    /** One device-changing operation at a time; never held while a listener is called. */
    private final ReentrantLock operations = new ReentrantLock();

    // Guarded by this.
    private ScannerNatives n;
    private LogicalDevice device;
    private EventDelivery events;
    private String logicalName;
    private boolean opened, claimed, closing, deleted;
    private String checkHealthText = "";

    KolvexScannerService(ServiceLevel level, ServiceConfig cfg) {
        this.level = level;
        this.cfg = cfg;
    }

    // ---- state checks ----

    private static JposException error(int code, String message) {
        return new JposException(code, message);
    }

    private synchronized ScannerNatives natives(String op) throws JposException {
        if (!opened || closing) throw error(JposConst.JPOS_E_CLOSED, op + ": the service is not open");
        return n;
    }

    private synchronized EventDelivery delivery(String op) throws JposException {
        natives(op);
        return events;
    }

    private synchronized ScannerNatives claimedNatives(String op) throws JposException {
        ScannerNatives nat = natives(op);
        if (!claimed) throw error(JposConst.JPOS_E_NOTCLAIMED, op + ": the device is not claimed");
        return nat;
    }

    private ScannerNatives enabledNatives(String op) throws JposException {
        ScannerNatives nat = claimedNatives(op);
        if (nat.getNumber(PIDX_DeviceEnabled) == 0) {
            throw error(JposConst.JPOS_E_DISABLED, op + ": the device is not enabled");
        }
        return nat;
    }

    private static String reason(ScannerNatives nat) {
        return nat instanceof ScannerEvents ? ((ScannerEvents) nat).lastReason() : "";
    }

    /** Sets a native property and throws when its ResultCode is not success. */
    private static void set(ScannerNatives nat, String op, int index, boolean on) throws JposException {
        nat.setNumber(index, on ? 1 : 0);
        int rc = nat.getNumber(PIDX_ResultCode);
        if (rc != Results.SUCCESS) throw Results.failed(op, rc, reason(nat));
    }

    // ---- BaseService ----

    public void open(String logicalName, EventCallbacks cb) throws JposException {
        if (cb == null) throw error(JposConst.JPOS_E_ILLEGAL, "open: no EventCallbacks");
        operations.lock();
        try {
            synchronized (this) {
                if (deleted) throw error(JposConst.JPOS_E_ILLEGAL, "open: this service instance was deleted");
                if (opened) throw error(JposConst.JPOS_E_ILLEGAL, "open: the service is already open");
            }
            // The logical device's natives: opened by the first control on this name, shared
            // by the others.
            LogicalDevice dev = LogicalDevice.attach(cfg, logicalName);
            boolean ok = false;
            try {
                EventDelivery d = new EventDelivery(dev.n, cb, cfg.pollMillis, logicalName,
                        cfg.raiseEventThreads);
                synchronized (this) {
                    n = dev.n;
                    device = dev;
                    events = d;
                    this.logicalName = logicalName;
                    opened = true;
                    claimed = false;
                    closing = false;
                    checkHealthText = "";
                }
                dev.addDelivery(d);
                d.start();
                ok = true;
            } finally {
                if (!ok) dev.detach();
            }
        } finally {
            operations.unlock();
        }
    }

    /** Whether close has begun or is done (a claim waiting for another control then ends). */
    synchronized boolean closingOrClosed() {
        return closing || !opened;
    }

    public void close() throws JposException {
        EventDelivery d;
        LogicalDevice dev;
        synchronized (this) {
            natives("close");
            closing = true;
            d = events;
            dev = device;
        }
        dev.wakeClaims();  // a claim of ours waiting for another control ends now
        d.stop();  // from here on no listener runs, except the one calling us
        operations.lock();
        try {
            ScannerNatives nat;
            boolean wasClaimed;
            synchronized (this) {
                nat = n;
                wasClaimed = claimed;
            }
            if (wasClaimed) {
                d.setReporting(false);
                d.setOwner(false);
                nat.setNumber(PIDX_DeviceEnabled, 0);
                nat.releaseDevice();
                dev.giveUp(this);  // a control waiting to claim gets the device now
            }
            dev.removeDelivery(d);
            dev.detach();  // the last control closes the natives, which wakes the event wait
            synchronized (this) {
                opened = false;
                claimed = false;
                closing = false;
                n = null;
                events = null;
                device = null;
            }
        } finally {
            operations.unlock();
        }
    }

    public void claim(int timeout) throws JposException {
        if (timeout < FOREVER) {
            throw error(JposConst.JPOS_E_ILLEGAL, "claim: time-out " + timeout
                    + " is not allowed (0 or more ms, or JPOS_FOREVER)");
        }
        LogicalDevice dev;
        synchronized (this) {
            natives("claim");
            if (claimed) return;
            dev = device;
        }
        // Exclusive among the controls of this logical device: wait for the owner's release,
        // without holding our operations lock (our own close must get through).
        long waitedForOwner = dev.acquire(this, timeout);
        boolean ok = false;
        operations.lock();
        try {
            ScannerNatives nat;
            synchronized (this) {
                nat = natives("claim");
                if (claimed) {
                    ok = true;
                    return;
                }
            }
            int left = timeout == FOREVER ? FOREVER : (int) Math.max(0, timeout - waitedForOwner);
            long start = System.nanoTime();
            for (int attempt = 1;; attempt++) {
                int rc = nat.claimDevice(left);
                if (rc == Results.SUCCESS) break;
                long waited = (System.nanoTime() - start) / 1_000_000;
                boolean again = retryable(rc) && (left == FOREVER || waited < left);
                if (!again) {
                    String note = attempt > 1 ? "after " + attempt + " attempts in " + waited + " ms" : "";
                    String why = reason(nat);
                    if (heldByAnother(rc, why)) {
                        // Held by another program and not released within the time-out.
                        throw new JposException(JposConst.JPOS_E_TIMEOUT, "claim failed: JPOS_E_TIMEOUT (112):"
                                + " the scanner is held by another program and was not released within "
                                + timeout + " ms: " + why + (note.isEmpty() ? "" : " (" + note + ")"));
                    }
                    throw Results.failed("claim", rc, why, note);
                }
                long pause = left == FOREVER ? CLAIM_RETRY_MS : Math.min(CLAIM_RETRY_MS, left - waited);
                // Other operations (a close) may run during the pause.
                operations.unlock();
                try {
                    Thread.sleep(Math.max(1, pause));
                } catch (InterruptedException e) {
                    Thread.currentThread().interrupt();
                    throw error(JposConst.JPOS_E_FAILURE, "claim: interrupted while waiting for the device");
                } finally {
                    operations.lock();
                }
                synchronized (this) {
                    if (closing || !opened || n != nat) {
                        throw error(JposConst.JPOS_E_CLOSED, "claim: the service was closed");
                    }
                    if (claimed) {
                        ok = true;
                        return;  // another thread's claim got there first
                    }
                }
            }
            // A DecodeData set before the claim could not reach the device: send it now.
            if (nat.getNumber(PIDXScan_DecodeData) != 0) nat.setNumber(PIDXScan_DecodeData, 1);
            synchronized (this) {
                claimed = true;
            }
            delivery("claim").setOwner(true);
            ok = true;
        } finally {
            operations.unlock();
            if (!ok) dev.giveUp(this);
        }
    }

    /**
     * The natives' 106 for a port that another program or channel holds: the framework's
     * reason says "port in use" (a 106 for a path that does not exist says otherwise).
     */
    private static boolean heldByAnother(int rc, String reason) {
        return rc == JposConst.JPOS_E_ILLEGAL && reason != null
                && (reason.contains("port in use") || reason.contains("held by another"));
    }

    /** Failures that another try may cure: the port is held, the device refused or did not answer. */
    private static boolean retryable(int rc) {
        return rc == JposConst.JPOS_E_ILLEGAL || rc == JposConst.JPOS_E_FAILURE
                || rc == JposConst.JPOS_E_TIMEOUT || rc == JposConst.JPOS_E_BUSY;
    }

    public void release() throws JposException {
        operations.lock();
        try {
            ScannerNatives nat = natives("release");
            LogicalDevice dev;
            synchronized (this) {
                // Releasing what was not claimed is an illegal call, not a missing claim.
                if (!claimed) throw error(JposConst.JPOS_E_ILLEGAL, "release: the device is not claimed");
                dev = device;
            }
            EventDelivery d = delivery("release");
            d.setReporting(false);
            d.setOwner(false);
            if (nat.getNumber(PIDX_DeviceEnabled) != 0) nat.setNumber(PIDX_DeviceEnabled, 0);
            int rc = nat.releaseDevice();
            d.clearInput();
            synchronized (this) {
                claimed = false;
            }
            dev.giveUp(this);  // a control waiting to claim gets the device now
            if (rc != Results.SUCCESS) throw Results.failed("release", rc, reason(nat));
        } finally {
            operations.unlock();
        }
    }

    public String getCheckHealthText() throws JposException {
        synchronized (this) {
            natives("getCheckHealthText");
            return checkHealthText;
        }
    }

    public boolean getClaimed() throws JposException {
        synchronized (this) {
            natives("getClaimed");
            return claimed;
        }
    }

    public boolean getDeviceEnabled() throws JposException {
        ScannerNatives nat;
        synchronized (this) {
            nat = natives("getDeviceEnabled");
            if (!claimed) return false;
        }
        // The natives' own value: AutoDisable turns it off after a scan.
        return nat.getNumber(PIDX_DeviceEnabled) != 0;
    }

    public void setDeviceEnabled(boolean on) throws JposException {
        operations.lock();
        try {
            ScannerNatives nat = claimedNatives("setDeviceEnabled");
            EventDelivery d = delivery("setDeviceEnabled");
            if ((nat.getNumber(PIDX_DeviceEnabled) != 0) != on) set(nat, "setDeviceEnabled", PIDX_DeviceEnabled, on);
            d.setReporting(on);
        } finally {
            operations.unlock();
        }
    }

    public String getDeviceServiceDescription() throws JposException {
        return "Kolvex JavaPOS Scanner service, level " + level.text;
    }

    public int getDeviceServiceVersion() throws JposException {
        return level.version;
    }

    public boolean getFreezeEvents() throws JposException {
        return delivery("getFreezeEvents").freezeEvents();
    }

    public void setFreezeEvents(boolean on) throws JposException {
        delivery("setFreezeEvents").setFreezeEvents(on);
    }

    public String getPhysicalDeviceDescription() throws JposException {
        natives("getPhysicalDeviceDescription");
        return "Barcode scanner, " + cfg.describeChannel() + ", through the Kolvex natives ("
                + cfg.nativesName + ")";
    }

    public String getPhysicalDeviceName() throws JposException {
        natives("getPhysicalDeviceName");
        return "Kolvex scanner (" + cfg.describeChannel() + ")";
    }

    public int getState() throws JposException {
        EventDelivery d;
        synchronized (this) {
            if (!opened) return JposConst.JPOS_S_CLOSED;
            d = events;
        }
        return d.inError() ? JposConst.JPOS_S_ERROR : JposConst.JPOS_S_IDLE;
    }

    public void checkHealth(int level) throws JposException {
        ScannerNatives nat = enabledNatives("checkHealth");
        EventDelivery d = delivery("checkHealth");
        if (level == JposConst.JPOS_CH_EXTERNAL || level == JposConst.JPOS_CH_INTERACTIVE) {
            throw error(JposConst.JPOS_E_ILLEGAL, "checkHealth: level " + level
                    + " is not supported; this service offers JPOS_CH_INTERNAL (1)");
        }
        if (level != JposConst.JPOS_CH_INTERNAL) {
            throw error(JposConst.JPOS_E_ILLEGAL, "checkHealth: unknown level " + level);
        }
        byte[] t = nat.getString(PIDX_CheckHealthText);
        String natText = t == null ? "" : new String(t, StandardCharsets.ISO_8859_1);
        int conn = d.connectionState();
        String text;
        if (conn == ScannerEvents.STATE_OFFLINE) {
            String why = reason(nat);
            text = "Internal HCheck: Failed: the scanner is offline" + (why.isEmpty() ? "" : " (" + why + ")");
        } else {
            text = "Internal HCheck: Successful (" + natText
                    + (conn == ScannerEvents.STATE_ONLINE ? ", online" : "") + ")";
        }
        synchronized (this) {
            checkHealthText = text;
        }
        if (conn == ScannerEvents.STATE_OFFLINE) throw error(JposConst.JPOS_E_OFFLINE, "checkHealth: " + text);
    }

    public void directIO(int command, int[] data, Object object) throws JposException {
        natives("directIO");
        throw error(JposConst.JPOS_E_ILLEGAL, "directIO: this service has no directIO commands");
    }

    // ---- JposServiceInstance ----

    public void deleteInstance() throws JposException {
        boolean open;
        synchronized (this) {
            open = opened && !closing;
        }
        if (open) {
            try {
                close();
            } catch (JposException ignored) {
                // Being deleted: a failing close changes nothing for the caller.
            }
        }
        synchronized (this) {
            deleted = true;
        }
    }

    // ---- ScannerService12 ----

    public boolean getAutoDisable() throws JposException {
        return natives("getAutoDisable").getNumber(PIDX_AutoDisable) != 0;
    }

    public void setAutoDisable(boolean on) throws JposException {
        set(natives("setAutoDisable"), "setAutoDisable", PIDX_AutoDisable, on);
    }

    public int getDataCount() throws JposException {
        return natives("getDataCount").getNumber(PIDX_DataCount);
    }

    public boolean getDataEventEnabled() throws JposException {
        return delivery("getDataEventEnabled").dataEventEnabled();
    }

    public void setDataEventEnabled(boolean on) throws JposException {
        delivery("setDataEventEnabled").setDataEventEnabled(on);
    }

    public boolean getDecodeData() throws JposException {
        return natives("getDecodeData").getNumber(PIDXScan_DecodeData) != 0;
    }

    public void setDecodeData(boolean on) throws JposException {
        operations.lock();
        try {
            set(natives("setDecodeData"), "setDecodeData", PIDXScan_DecodeData, on);
        } finally {
            operations.unlock();
        }
    }

    public byte[] getScanData() throws JposException {
        return delivery("getScanData").scanData();
    }

    public byte[] getScanDataLabel() throws JposException {
        return delivery("getScanDataLabel").scanDataLabel();
    }

    public int getScanDataType() throws JposException {
        return delivery("getScanDataType").scanDataType();
    }

    public void clearInput() throws JposException {
        ScannerNatives nat = claimedNatives("clearInput");
        EventDelivery d = delivery("clearInput");
        int rc = nat.clearInput();
        d.clearInput();
        if (rc != Results.SUCCESS) throw Results.failed("clearInput", rc, reason(nat));
    }

    // ---- ScannerService13 ----

    public int getCapPowerReporting() throws JposException {
        return delivery("getCapPowerReporting").capPowerReporting();
    }

    public int getPowerNotify() throws JposException {
        return delivery("getPowerNotify").powerNotify();
    }

    public void setPowerNotify(int value) throws JposException {
        EventDelivery d = delivery("setPowerNotify");
        if (value != JposConst.JPOS_PN_DISABLED && value != JposConst.JPOS_PN_ENABLED) {
            throw error(JposConst.JPOS_E_ILLEGAL, "setPowerNotify: " + value + " is neither JPOS_PN_DISABLED nor JPOS_PN_ENABLED");
        }
        if (value == JposConst.JPOS_PN_ENABLED && d.capPowerReporting() == JposConst.JPOS_PR_NONE) {
            throw error(JposConst.JPOS_E_ILLEGAL, "setPowerNotify: these natives report no power state"
                    + " (CapPowerReporting is JPOS_PR_NONE)");
        }
        if (getDeviceEnabled()) {
            throw error(JposConst.JPOS_E_ILLEGAL, "setPowerNotify: only while the device is disabled");
        }
        d.setPowerNotify(value);
    }

    public int getPowerState() throws JposException {
        return delivery("getPowerState").powerState();
    }

    // ---- ScannerService18: no statistics ----

    public boolean getCapStatisticsReporting() throws JposException {
        natives("getCapStatisticsReporting");
        return false;
    }

    public boolean getCapUpdateStatistics() throws JposException {
        natives("getCapUpdateStatistics");
        return false;
    }

    public void resetStatistics(String statisticsBuffer) throws JposException {
        throw noStatistics("resetStatistics");
    }

    public void retrieveStatistics(String[] statisticsBuffer) throws JposException {
        throw noStatistics("retrieveStatistics");
    }

    public void updateStatistics(String statisticsBuffer) throws JposException {
        throw noStatistics("updateStatistics");
    }

    private JposException noStatistics(String op) throws JposException {
        natives(op);
        return error(JposConst.JPOS_E_ILLEGAL, op + ": this service keeps no statistics"
                + " (CapStatisticsReporting is false)");
    }

    // ---- ScannerService19: no firmware ----

    public boolean getCapCompareFirmwareVersion() throws JposException {
        natives("getCapCompareFirmwareVersion");
        return false;
    }

    public boolean getCapUpdateFirmware() throws JposException {
        natives("getCapUpdateFirmware");
        return false;
    }

    public void compareFirmwareVersion(String firmwareFileName, int[] result) throws JposException {
        natives("compareFirmwareVersion");
        throw error(JposConst.JPOS_E_ILLEGAL, "compareFirmwareVersion: not supported"
                + " (CapCompareFirmwareVersion is false)");
    }

    public void updateFirmware(String firmwareFileName) throws JposException {
        natives("updateFirmware");
        throw error(JposConst.JPOS_E_ILLEGAL, "updateFirmware: not supported (CapUpdateFirmware is false)");
    }

    // ---- ScannerService110 ----

    public void clearInputProperties() throws JposException {
        delivery("clearInputProperties").clearInputProperties();
    }
}
