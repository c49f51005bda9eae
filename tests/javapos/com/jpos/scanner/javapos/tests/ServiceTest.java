package com.jpos.scanner.javapos.tests;

import static com.jpos.scanner.javapos.tests.Check.check;
import static com.jpos.scanner.javapos.tests.Check.eq;
import static com.jpos.scanner.javapos.tests.Check.fails;
import static com.jpos.scanner.javapos.tests.Check.ok;

import com.jpos.scanner.javapos.KolvexServiceFactory;
import java.nio.charset.StandardCharsets;
import java.util.List;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicReference;
import jpos.JposConst;
import jpos.JposException;
import jpos.events.DataEvent;
import jpos.events.ErrorEvent;
import jpos.events.StatusUpdateEvent;
import jpos.loader.JposServiceInstance;
import jpos.services.BaseService;
import jpos.services.ScannerService110;
import jpos.services.ScannerService12;
import jpos.services.ScannerService13;

/**
 * The JavaPOS service over fake natives, driven by {@link FakeControl} in the control's order.
 *
 * Usage: ServiceTest fake events|poll   the whole behaviour, with and without the event wait
 *        ServiceTest factory            entry properties and level selection
 *        ServiceTest level 1.13|...     on one level's declarations: the factory's pick, loading
 */
public final class ServiceTest {
    static final long WAIT_S = 20;
    /** How long a test waits to see that an event does not come. */
    static final long QUIET_MS = 300;

    private ServiceTest() {}

    static FakeEntry entry(String name, String nativesClass) {
        return new FakeEntry(name).with("deviceType", 3).with("communication", "serial").with("port", 5)
                .with("nativesClass", nativesClass);
    }

    static String text(byte[] b) {
        return new String(b, StandardCharsets.ISO_8859_1);
    }

    static FakeNatives.Scan scan(int i) {
        return new FakeNatives.Scan("]C0LABEL-" + i, "LABEL-" + i, 110 + i % 2);
    }

    /** What a listener sees of the service while it runs: label, type, DataEventEnabled, DataCount. */
    static String sees(ScannerService12 s) {
        try {
            return text(s.getScanDataLabel()) + "|" + s.getScanDataType() + "|DEE=" + s.getDataEventEnabled()
                    + "|count=" + s.getDataCount();
        } catch (JposException e) {
            return "exception " + e.getMessage();
        }
    }

    /** Reads the service from another thread while the listener runs: fails if a lock is held. */
    static boolean otherThreadReads(ScannerService12 s) {
        AtomicReference<String> got = new AtomicReference<>();
        Thread t = new Thread(() -> got.set(sees(s)));
        t.start();
        try {
            t.join(WAIT_S * 1000);
        } catch (InterruptedException e) {
            return false;
        }
        return got.get() != null && !got.get().startsWith("exception");
    }

    static FakeControl.Received next(FakeControl c, String what) throws InterruptedException {
        FakeControl.Received r = c.next(WAIT_S);
        check(what + ": no event within " + WAIT_S + " s", r != null);
        return r;
    }

    static void quiet(FakeControl c, String what) throws InterruptedException {
        FakeControl.Received r = c.received.poll(QUIET_MS, TimeUnit.MILLISECONDS);
        check(what + ": unexpected " + (r == null ? "" : r.event.getClass().getSimpleName()), r == null);
    }

    static long count(List<String> calls, String prefix) {
        return calls.stream().filter(x -> x.startsWith(prefix)).count();
    }

    public static void main(String[] args) throws Exception {
        switch (args[0]) {
            case "fake":
                fake(args[1].equals("events"));
                break;
            case "factory":
                factory();
                break;
            case "level":
                level(args[1]);
                break;
            default:
                System.out.println("FAIL unknown scenario " + args[0]);
        }
        Check.finish();
    }

    // ---- closed service ----

    static void closedService(KolvexServiceFactory f, String natives) throws Exception {
        JposServiceInstance inst = f.createInstance("Closed", entry("Closed", natives));
        BaseService b = (BaseService) inst;
        ScannerService12 s = (ScannerService12) inst;
        eq("State before open", JposConst.JPOS_S_CLOSED, b.getState());
        Object[][] calls = {
            {"getClaimed", (Check.JposCall) b::getClaimed},
            {"claim", (Check.JposCall) () -> b.claim(0)},
            {"release", (Check.JposCall) b::release},
            {"close", (Check.JposCall) b::close},
            {"setDeviceEnabled", (Check.JposCall) () -> b.setDeviceEnabled(true)},
            {"setDataEventEnabled", (Check.JposCall) () -> s.setDataEventEnabled(true)},
            {"getDataCount", (Check.JposCall) s::getDataCount},
            {"getScanData", (Check.JposCall) s::getScanData},
            {"clearInput", (Check.JposCall) s::clearInput},
            {"checkHealth", (Check.JposCall) () -> b.checkHealth(JposConst.JPOS_CH_INTERNAL)},
            {"directIO", (Check.JposCall) () -> b.directIO(1, new int[1], null)},
        };
        for (Object[] c : calls) {
            fails(c[0] + " before open", JposConst.JPOS_E_CLOSED, (String) c[0], (Check.JposCall) c[1]);
        }
        inst.deleteInstance();
        fails("open after deleteInstance", JposConst.JPOS_E_ILLEGAL, "deleted",
                () -> b.open("Closed", new FakeControl()));
    }

    // ---- the whole behaviour over fake natives ----

    static void fake(boolean events) throws Exception {
        String nativesClass = (events ? FakeEventNatives.class : FakeNatives.class).getName();
        KolvexServiceFactory f = new KolvexServiceFactory();
        closedService(f, nativesClass);

        FakeControl c = new FakeControl();
        eq("version on the 1.16 declarations", 1016000, c.open("Scanner", entry("Scanner", nativesClass), f));
        FakeNatives fn = FakeNatives.last;
        BaseService s = c.service();
        ScannerService12 s12 = c.s12;
        ScannerService13 s13 = c.s13;
        ScannerService110 s110 = c.s110;
        eq("natives opened with the entry's arguments", "open 3 1 5 0", fn.calls().get(0));
        eq("State after open", JposConst.JPOS_S_IDLE, s.getState());
        eq("Claimed after open", false, s.getClaimed());
        eq("DeviceEnabled after open", false, s.getDeviceEnabled());
        check("service description names the level", s.getDeviceServiceDescription().contains("1.16"));
        check("device name names the port", s.getPhysicalDeviceName().contains("COM5"));

        // Not claimed.
        fails("setDeviceEnabled unclaimed", JposConst.JPOS_E_NOTCLAIMED, "not claimed", () -> s.setDeviceEnabled(true));
        fails("clearInput unclaimed", JposConst.JPOS_E_NOTCLAIMED, null, s12::clearInput);
        fails("checkHealth unclaimed", JposConst.JPOS_E_NOTCLAIMED, null, () -> s.checkHealth(1));
        fails("release unclaimed", JposConst.JPOS_E_ILLEGAL, "not claimed", s::release);
        fails("claim(-2)", JposConst.JPOS_E_ILLEGAL, "-2", () -> s.claim(-2));

        // Claim: the natives' codes one to one, with their reason; retries within the time-out.
        fn.claimResults(112);
        if (events) ((FakeEventNatives) fn).setReason("no answer to the claim frame");
        fails("claim(0), no answer", JposConst.JPOS_E_TIMEOUT,
                events ? "JPOS_E_TIMEOUT (112): no answer to the claim frame" : "JPOS_E_TIMEOUT (112)", () -> s.claim(0));
        eq("claim(0) tries once", 1L, count(fn.calls(), "claim"));
        fn.claimResults(109);
        fails("claim(5000), no such device: no retry", JposConst.JPOS_E_NOEXIST, "JPOS_E_NOEXIST", () -> s.claim(5000));
        eq("109 is not retried", 2L, count(fn.calls(), "claim"));
        fn.claimResults(111, 106);
        ok("claim(20000) after a refusal and a busy port", () -> s.claim(20000));
        eq("claim attempts", 5L, count(fn.calls(), "claim"));
        eq("Claimed", true, s.getClaimed());
        ok("claim again", () -> s.claim(0));
        eq("a second claim does not reach the natives", 5L, count(fn.calls(), "claim"));
        eq("DeviceEnabled after claim", false, s.getDeviceEnabled());
        fails("checkHealth disabled", JposConst.JPOS_E_DISABLED, null, () -> s.checkHealth(1));

        // Capabilities this service does not have.
        eq("CapStatisticsReporting", false, c.s110.getCapStatisticsReporting());
        eq("CapUpdateStatistics", false, c.s110.getCapUpdateStatistics());
        eq("CapCompareFirmwareVersion", false, c.s110.getCapCompareFirmwareVersion());
        eq("CapUpdateFirmware", false, c.s110.getCapUpdateFirmware());
        Object[][] illegal = {
            {"directIO", (Check.JposCall) () -> s.directIO(7, new int[1], new StringBuffer())},
            {"resetStatistics", (Check.JposCall) () -> s110.resetStatistics("")},
            {"retrieveStatistics", (Check.JposCall) () -> s110.retrieveStatistics(new String[] {""})},
            {"updateStatistics", (Check.JposCall) () -> s110.updateStatistics("")},
            {"compareFirmwareVersion", (Check.JposCall) () -> s110.compareFirmwareVersion("f", new int[1])},
            {"updateFirmware", (Check.JposCall) () -> s110.updateFirmware("f")},
        };
        for (Object[] x : illegal) fails((String) x[0], JposConst.JPOS_E_ILLEGAL, (String) x[0], (Check.JposCall) x[1]);

        // Enable; DecodeData and AutoDisable pass through to the natives.
        ok("setDecodeData", () -> s12.setDecodeData(true));
        eq("DecodeData", true, s12.getDecodeData());
        ok("setDeviceEnabled", () -> s.setDeviceEnabled(true));
        eq("DeviceEnabled", true, s.getDeviceEnabled());
        ok("checkHealth(INTERNAL)", () -> s.checkHealth(JposConst.JPOS_CH_INTERNAL));
        check("CheckHealthText " + s.getCheckHealthText(), s.getCheckHealthText().startsWith("Internal HCheck: Successful"));
        fails("checkHealth(EXTERNAL)", JposConst.JPOS_E_ILLEGAL, "not supported", () -> s.checkHealth(JposConst.JPOS_CH_EXTERNAL));
        fails("checkHealth(INTERACTIVE)", JposConst.JPOS_E_ILLEGAL, null, () -> s.checkHealth(JposConst.JPOS_CH_INTERACTIVE));
        fails("checkHealth(9)", JposConst.JPOS_E_ILLEGAL, "9", () -> s.checkHealth(9));

        delivery(c, fn, s, s12);
        freezeAndAutoDisable(c, fn, s, s12);
        errors(c, fn, s, s12, s110);
        if (events) power(c, (FakeEventNatives) fn, s, s12, s13);
        else noPower(c, fn, s, s12, s13);
        manyDevices(f, nativesClass);
        sameLogicalName(f, nativesClass);
        closeWithPending(c, fn, s, s12);
        closeFromListener(f, nativesClass);
        closeDuringClaim(f, nativesClass);
        claimHeldByAnother(f, nativesClass, events);
        listenerErrors(f, nativesClass);
        closeWhileListenerWaits(f, nativesClass);
        closeInBoth(f, nativesClass);
    }

    /**
     * A claim of a scanner that another program holds: JPOS_E_TIMEOUT once the time-out has
     * passed (the natives say 106 with a reason naming the port in use). Other 106 failures
     * stay JPOS_E_ILLEGAL; natives without reasons cannot tell the two apart.
     */
    static void claimHeldByAnother(KolvexServiceFactory f, String nativesClass, boolean events) throws Exception {
        FakeControl c = new FakeControl();
        ok("open Held", () -> c.open("Held", entry("Held", nativesClass), f));
        if (c.service() == null) return;
        FakeNatives fn = FakeNatives.last;
        String inUse = "COM5: port in use: /dev/ttyUSB0 is held by another program or channel: Device or resource busy";
        String missing = "COM5: no such device /dev/ttyUSB0: No such file or directory";
        Object[][] rows = {
            // reason the natives give with 106, time-out, JavaPOS code, text of the message
            {inUse, 0, events ? JposConst.JPOS_E_TIMEOUT : JposConst.JPOS_E_ILLEGAL, events ? "held by another" : "(106)"},
            {inUse, 300, events ? JposConst.JPOS_E_TIMEOUT : JposConst.JPOS_E_ILLEGAL, events ? "not released within 300 ms" : "(106)"},
            {missing, 0, JposConst.JPOS_E_ILLEGAL, events ? "no such device" : "(106)"},
        };
        for (Object[] r : rows) {
            String what = "claim(" + r[1] + ") with 106 \"" + r[0] + "\"";
            Integer[] refusals = new Integer[1000];
            java.util.Arrays.fill(refusals, JposConst.JPOS_E_ILLEGAL);
            fn.claimResults(refusals);
            if (events) ((FakeEventNatives) fn).setReason((String) r[0]);
            long start = System.nanoTime();
            fails(what, (Integer) r[2], (String) r[3], () -> c.service().claim((Integer) r[1]));
            long ms = (System.nanoTime() - start) / 1_000_000;
            check(what + ": gave up after " + ms + " ms, before the time-out", ms >= (Integer) r[1]);
            fn.clearClaimResults();
        }
        ok("claim once the port is free", () -> c.service().claim(0));
        ok("release", () -> c.service().release());
        fails("release again", JposConst.JPOS_E_ILLEGAL, "not claimed", () -> c.service().release());
        ok("close", c::close);
    }

    static int depth(int n) {
        return depth(n + 1) + 1;
    }

    /** A control open, claimed and enabled over the fake natives; null when that failed. */
    static FakeControl enabled(KolvexServiceFactory f, String nativesClass, String name) throws Exception {
        FakeControl c = new FakeControl();
        ok("open " + name, () -> c.open(name, entry(name, nativesClass), f));
        if (c.service() == null) return null;
        ok("claim " + name, () -> c.service().claim(1000));
        ok("enable " + name, () -> c.service().setDeviceEnabled(true));
        ok("DecodeData " + name, () -> c.s12.setDecodeData(true));
        return c;
    }

    /**
     * A listener that throws an Error, whichever: the next DataEvent still comes, on the same
     * delivering thread.
     */
    static void listenerErrors(KolvexServiceFactory f, String nativesClass) throws Exception {
        FakeControl c = enabled(f, nativesClass, "Throwing");
        if (c == null) return;
        FakeNatives fn = FakeNatives.last;
        Object[][] thrown = {
            {"NoClassDefFoundError", (Runnable) () -> { throw new NoClassDefFoundError("com/example/Gone"); }},
            {"StackOverflowError", (Runnable) () -> depth(0)},
            {"AssertionError", (Runnable) () -> { throw new AssertionError("assert under -ea"); }},
            {"OutOfMemoryError", (Runnable) () -> { throw new OutOfMemoryError("Java heap space"); }},
            {"ExceptionInInitializerError", (Runnable) () -> { throw new ExceptionInInitializerError("static"); }},
            {"IllegalStateException", (Runnable) () -> { throw new IllegalStateException("runtime"); }},
        };
        Thread first = null;
        for (int i = 0; i < thrown.length; i++) {
            String what = (String) thrown[i][0];
            Runnable body = (Runnable) thrown[i][1];
            c.onData = e -> {
                c.received.add(new FakeControl.Received(e, Thread.currentThread(), "throwing"));
                body.run();
                return "not reached";
            };
            ok("setDataEventEnabled", () -> c.s12.setDataEventEnabled(true));
            fn.queue(scan(40 + i));
            FakeControl.Received r = next(c, what + ": the DataEvent that throws");
            if (r == null) return;
            if (first == null) first = r.thread;
            c.onData = e -> sees(c.s12);
            ok("setDataEventEnabled", () -> c.s12.setDataEventEnabled(true));
            fn.queue(scan(50 + i));
            r = next(c, what + ": the next DataEvent");
            if (r == null) return;
            eq(what + ": the next scan", "LABEL-" + (50 + i) + "|" + (110 + i % 2) + "|DEE=false|count=0", r.seen);
            check(what + ": the same delivering thread", r.thread == first);
        }
        ok("close", c::close);
    }

    /**
     * close on the thread a listener waits for (a UI toolkit's invoke-and-wait): close returns
     * within the bound, the listener finishes afterwards, and nothing is delivered after close.
     */
    static void closeWhileListenerWaits(KolvexServiceFactory f, String nativesClass) throws Exception {
        FakeControl c = enabled(f, nativesClass, "InvokeAndWait");
        if (c == null) return;
        FakeNatives fn = FakeNatives.last;
        java.util.concurrent.LinkedBlockingQueue<Runnable> uiQueue = new java.util.concurrent.LinkedBlockingQueue<>();
        CountDownLatch inListener = new CountDownLatch(1);
        c.onData = e -> {
            CountDownLatch ran = new CountDownLatch(1);
            uiQueue.add(ran::countDown);
            inListener.countDown();
            try {
                ran.await();  // invokeAndWait: no limit
            } catch (InterruptedException x) {
                Thread.currentThread().interrupt();
            }
            return "ran on the UI thread";
        };
        ok("setDataEventEnabled", () -> c.s12.setDataEventEnabled(true));
        fn.queue(scan(60));
        fn.queue(scan(61));
        check("invoke-and-wait: listener entered", inListener.await(WAIT_S, TimeUnit.SECONDS));
        AtomicReference<Object> closed = new AtomicReference<>();
        Thread ui = new Thread(() -> {
            try {
                c.close();
                closed.set("closed");
            } catch (Exception x) {
                closed.set(x);
            }
            for (Runnable r; (r = uiQueue.poll()) != null;) r.run();  // the UI thread's next tasks
        }, "ui");
        ui.start();
        ui.join(WAIT_S * 1000);
        check("invoke-and-wait: close returned", !ui.isAlive());
        eq("invoke-and-wait: close", "closed", closed.get());
        FakeControl.Received r = next(c, "invoke-and-wait: the listener finishes after close");
        if (r != null) eq("invoke-and-wait: the listener", "ran on the UI thread", r.seen);
        check("invoke-and-wait: the delivering thread ended", r == null || joined(r.thread));
        quiet(c, "invoke-and-wait: after close");
        eq("invoke-and-wait: natives closed", false, fn.isOpened());
    }

    /**
     * The application closes the control while a listener closes it too; the control holds
     * its own lock across close, so the listener's close waits for the application's. Both
     * return within the bound.
     */
    static void closeInBoth(KolvexServiceFactory f, String nativesClass) throws Exception {
        FakeControl c = enabled(f, nativesClass, "CloseInBoth");
        if (c == null) return;
        FakeNatives fn = FakeNatives.last;
        CountDownLatch inListener = new CountDownLatch(1);
        CountDownLatch appClosing = new CountDownLatch(1);
        c.serialiseClose = true;
        c.whileClosing = appClosing::countDown;
        c.onData = e -> {
            inListener.countDown();
            try {
                appClosing.await(WAIT_S, TimeUnit.SECONDS);
                c.close();
                return "closed";
            } catch (JposException x) {
                return "close: " + x.getErrorCode();
            } catch (InterruptedException x) {
                Thread.currentThread().interrupt();
                return "interrupted";
            }
        };
        ok("setDataEventEnabled", () -> c.s12.setDataEventEnabled(true));
        fn.queue(scan(70));
        check("close in both: listener entered", inListener.await(WAIT_S, TimeUnit.SECONDS));
        AtomicReference<Object> closed = new AtomicReference<>();
        Thread app = new Thread(() -> {
            try {
                c.close();
                closed.set("closed");
            } catch (Exception x) {
                closed.set(x);
            }
        }, "app");
        app.start();
        app.join(WAIT_S * 1000);
        check("close in both: the application's close returned", !app.isAlive());
        eq("close in both: the application's close", "closed", closed.get());
        FakeControl.Received r = next(c, "close in both: the listener's close returns");
        // The application's close came first: the listener's finds the service closed.
        if (r != null) eq("close in both: the listener's close", "close: " + JposConst.JPOS_E_CLOSED, r.seen);
        eq("close in both: natives closed", false, fn.isOpened());
        c.serialiseClose = false;
    }

    static void closeDuringClaim(KolvexServiceFactory f, String nativesClass) throws Exception {
        // claim(JPOS_FOREVER) on a scanner that keeps refusing: a close from another thread
        // ends it.
        FakeControl c = new FakeControl();
        ok("open", () -> c.open("Busy", entry("Busy", nativesClass), f));
        if (c.service() == null) return;
        FakeNatives fn = FakeNatives.last;
        Integer[] refusals = new Integer[100_000];
        java.util.Arrays.fill(refusals, JposConst.JPOS_E_FAILURE);
        fn.claimResults(refusals);
        AtomicReference<Object> claimEnded = new AtomicReference<>();
        Thread claimer = new Thread(() -> {
            try {
                c.service().claim(-1);
                claimEnded.set("claimed");
            } catch (JposException e) {
                claimEnded.set(e.getErrorCode());
            }
        });
        claimer.start();
        long end = System.nanoTime() + WAIT_S * 1_000_000_000L;
        while (count(fn.calls(), "claim") < 2 && System.nanoTime() < end) Thread.sleep(1);
        check("claim(JPOS_FOREVER) tries again", count(fn.calls(), "claim") >= 2);
        ok("close during claim(JPOS_FOREVER)", c::close);
        claimer.join(WAIT_S * 1000);
        check("claim ended with the close", !claimer.isAlive());
        eq("claim's outcome", JposConst.JPOS_E_CLOSED, claimEnded.get());
        eq("natives closed", false, fn.isOpened());
    }

    static void delivery(FakeControl c, FakeNatives fn, BaseService s, ScannerService12 s12) throws Exception {
        // Three scans wait; each listener sees its own scan, DataEventEnabled false and the
        // count of those still queued, reads the service from another thread, and re-enables.
        c.onData = e -> {
            String seen = sees(s12) + "|other=" + otherThreadReads(s12);
            try {
                s12.setDataEventEnabled(true);
            } catch (JposException x) {
                seen += "|" + x;
            }
            return seen;
        };
        for (int i = 0; i < 3; i++) fn.queue(scan(i));
        eq("DataCount with three queued", 3, s12.getDataCount());
        quiet(c, "DataEventEnabled false");
        ok("setDataEventEnabled", () -> s12.setDataEventEnabled(true));
        Thread first = null;
        for (int i = 0; i < 4; i++) {
            if (i == 3) fn.queue(scan(3));  // arrives while DataEventEnabled is set
            FakeControl.Received r = next(c, "scan " + i);
            if (r == null) return;
            check("DataEvent " + i, r.event instanceof DataEvent);
            eq("scan " + i + " as the listener saw it", "LABEL-" + i + "|" + (110 + i % 2) + "|DEE=false|count="
                    + (i < 3 ? 2 - i : 0) + "|other=true", r.seen);
            eq("event source", c, r.event.getSource());
            eq("DataEvent status", 0, ((DataEvent) r.event).getStatus());
            check("delivered on the service's thread, not the caller's: " + r.thread.getName(),
                    r.thread != Thread.currentThread() && r.thread.getName().startsWith("kolvex-javapos-events"));
            if (first == null) first = r.thread;
            check("one delivering thread", r.thread == first);
        }
        eq("ScanData after", "]C0LABEL-3", text(s12.getScanData()));
        eq("the natives were read on the service's thread", first, fn.popThread);

        // Without re-enabling: one event, then the next waits for DataEventEnabled.
        c.onData = e -> sees(s12);
        ok("setDataEventEnabled", () -> s12.setDataEventEnabled(false));
        fn.queue(scan(4));
        fn.queue(scan(5));
        quiet(c, "DataEventEnabled false after the listener set it");
        ok("setDataEventEnabled", () -> s12.setDataEventEnabled(true));
        FakeControl.Received r = next(c, "scan 4");
        if (r != null) eq("scan 4", "LABEL-4|110|DEE=false|count=1", r.seen);
        quiet(c, "DataEventEnabled cleared by the delivery");
        eq("DataEventEnabled after the delivery", false, s12.getDataEventEnabled());
        eq("DataCount", 1, s12.getDataCount());
        ok("setDataEventEnabled", () -> s12.setDataEventEnabled(true));
        r = next(c, "scan 5");
        if (r != null) eq("scan 5", "LABEL-5|111|DEE=false|count=0", r.seen);

        // A scan the receive path queues while the natives hand over another: DataCount stays
        // where it was, yet that is a delivery, not an input error.
        fn.arriveDuringNextPop(scan(15));
        fn.queue(scan(14));
        ok("setDataEventEnabled", () -> s12.setDataEventEnabled(true));
        r = next(c, "scan 14 with scan 15 arriving");
        if (r != null && check2("DataEvent while a scan arrives", r.event instanceof DataEvent)) {
            eq("scan 14", "LABEL-14|110|DEE=false|count=1", r.seen);
        }
        ok("setDataEventEnabled", () -> s12.setDataEventEnabled(true));
        r = next(c, "scan 15");
        if (r != null) eq("scan 15", "LABEL-15|111|DEE=false|count=0", r.seen);
    }

    static void freezeAndAutoDisable(FakeControl c, FakeNatives fn, BaseService s, ScannerService12 s12)
            throws Exception {
        c.onData = e -> sees(s12);
        ok("setFreezeEvents", () -> s.setFreezeEvents(true));
        eq("FreezeEvents", true, s.getFreezeEvents());
        ok("setDataEventEnabled", () -> s12.setDataEventEnabled(true));
        fn.queue(scan(6));
        quiet(c, "FreezeEvents holds the DataEvent");
        eq("DataCount while frozen", 1, s12.getDataCount());
        ok("unfreeze", () -> s.setFreezeEvents(false));
        FakeControl.Received r = next(c, "scan 6 after unfreezing");
        if (r != null) eq("scan 6", "LABEL-6|110|DEE=false|count=0", r.seen);

        ok("setAutoDisable", () -> s12.setAutoDisable(true));
        eq("AutoDisable", true, s12.getAutoDisable());
        ok("setDataEventEnabled", () -> s12.setDataEventEnabled(true));
        fn.queue(scan(7));
        r = next(c, "scan 7 with AutoDisable");
        if (r != null) eq("scan 7", "LABEL-7|111|DEE=false|count=0", r.seen);
        eq("DeviceEnabled after an AutoDisable scan", false, s.getDeviceEnabled());
        check("the natives disabled the device", fn.calls().contains("autodisable"));
        ok("setAutoDisable false", () -> s12.setAutoDisable(false));
        ok("enable again", () -> s.setDeviceEnabled(true));
    }

    static void errors(FakeControl c, FakeNatives fn, BaseService s, ScannerService12 s12,
            ScannerService110 s110) throws Exception {
        // A scan the natives fail to hand over: an input ErrorEvent, State ERROR meanwhile;
        // JPOS_ER_CLEAR empties the queue.
        c.onError = e -> {
            String seen;
            try {
                seen = "state=" + s.getState() + "|response=" + e.getErrorResponse();
            } catch (JposException x) {
                seen = x.toString();
            }
            e.setErrorResponse(JposConst.JPOS_ER_CLEAR);
            return seen;
        };
        fn.failNextPop(111);
        fn.queue(scan(8));
        fn.queue(scan(9));
        ok("setDataEventEnabled", () -> s12.setDataEventEnabled(true));
        FakeControl.Received r = next(c, "input error");
        if (r != null && check2("ErrorEvent", r.event instanceof ErrorEvent)) {
            ErrorEvent e = (ErrorEvent) r.event;
            eq("ErrorCode", JposConst.JPOS_E_FAILURE, e.getErrorCode());
            eq("ErrorLocus with scans still queued", JposConst.JPOS_EL_INPUT_DATA, e.getErrorLocus());
            eq("State inside the listener, default response", "state=" + JposConst.JPOS_S_ERROR + "|response="
                    + JposConst.JPOS_ER_CONTINUEINPUT, r.seen);
        }
        quiet(c, "after JPOS_ER_CLEAR");
        eq("DataCount after JPOS_ER_CLEAR", 0, s12.getDataCount());
        eq("State after the error", JposConst.JPOS_S_IDLE, s.getState());
        check("the response cleared the natives' input", fn.calls().contains("clearInput"));

        // ClearInput and clearInputProperties.
        ok("setDataEventEnabled false", () -> s12.setDataEventEnabled(false));
        fn.queue(scan(10));
        fn.queue(scan(11));
        eq("DataCount", 2, s12.getDataCount());
        ok("clearInput", s12::clearInput);
        eq("DataCount after clearInput", 0, s12.getDataCount());
        check("ScanData kept by clearInput", s12.getScanData().length > 0);
        ok("clearInputProperties", s110::clearInputProperties);
        eq("ScanData after clearInputProperties", 0, s12.getScanData().length);
        eq("ScanDataLabel after clearInputProperties", 0, s12.getScanDataLabel().length);
        eq("ScanDataType after clearInputProperties", 0, s12.getScanDataType());
    }

    static boolean check2(String what, boolean ok) {
        check(what, ok);
        return ok;
    }

    static void power(FakeControl c, FakeEventNatives fn, BaseService s, ScannerService12 s12,
            ScannerService13 s13) throws Exception {
        eq("CapPowerReporting with connection state", JposConst.JPOS_PR_STANDARD, s13.getCapPowerReporting());
        fails("PowerNotify while enabled", JposConst.JPOS_E_ILLEGAL, "disabled",
                () -> s13.setPowerNotify(JposConst.JPOS_PN_ENABLED));
        fails("PowerNotify 5", JposConst.JPOS_E_ILLEGAL, "5", () -> s13.setPowerNotify(5));
        ok("disable", () -> s.setDeviceEnabled(false));
        ok("PowerNotify", () -> s13.setPowerNotify(JposConst.JPOS_PN_ENABLED));
        eq("PowerState while disabled", JposConst.JPOS_PS_UNKNOWN, s13.getPowerState());
        ok("enable", () -> s.setDeviceEnabled(true));
        int[][] steps = {
            {-2, JposConst.JPOS_SUE_POWER_ONLINE},  // the state at enabling
            {0, JposConst.JPOS_SUE_POWER_OFF_OFFLINE},
            {1, JposConst.JPOS_SUE_POWER_ONLINE},
        };
        Thread deliverer = null;
        for (int[] st : steps) {
            if (st[0] >= 0) fn.setConnection(st[0]);
            FakeControl.Received r = next(c, "StatusUpdateEvent " + st[1]);
            if (r == null || !check2("StatusUpdateEvent", r.event instanceof StatusUpdateEvent)) continue;
            eq("status", st[1], ((StatusUpdateEvent) r.event).getStatus());
            eq("PowerState", st[1], s13.getPowerState());
            deliverer = r.thread;
        }
        check("status delivered by the delivering thread, not the waiting one",
                deliverer != null && deliverer != fn.waiter() && deliverer.getName().startsWith("kolvex-javapos-events"));
        // Frozen: the status waits.
        ok("freeze", () -> s.setFreezeEvents(true));
        fn.setConnection(0);
        quiet(c, "StatusUpdateEvent while frozen");
        fails("checkHealth offline", JposConst.JPOS_E_OFFLINE, "offline", () -> s.checkHealth(1));
        ok("unfreeze", () -> s.setFreezeEvents(false));
        FakeControl.Received r = next(c, "StatusUpdateEvent after unfreezing");
        if (r != null) eq("status after unfreezing", JposConst.JPOS_SUE_POWER_OFF_OFFLINE, ((StatusUpdateEvent) r.event).getStatus());
        fn.setConnection(1);
        next(c, "back online");

        // Idle: the delivering thread sleeps; nothing looks at DataCount.
        ok("setDataEventEnabled", () -> s12.setDataEventEnabled(true));
        quiet(c, "idle");
        int reads = fn.dataCountReads();
        int waits = fn.waits();
        Thread.sleep(QUIET_MS);
        eq("DataCount reads while idle with the event wait", reads, fn.dataCountReads());
        check("the natives' wait is used", waits > 0);
        fn.queue(scan(12));
        next(c, "scan through the wait");
    }

    static void noPower(FakeControl c, FakeNatives fn, BaseService s, ScannerService12 s12,
            ScannerService13 s13) throws Exception {
        eq("CapPowerReporting without connection state", JposConst.JPOS_PR_NONE, s13.getCapPowerReporting());
        ok("disable", () -> s.setDeviceEnabled(false));
        fails("PowerNotify without power reporting", JposConst.JPOS_E_ILLEGAL, "JPOS_PR_NONE",
                () -> s13.setPowerNotify(JposConst.JPOS_PN_ENABLED));
        ok("enable", () -> s.setDeviceEnabled(true));
        eq("PowerState", JposConst.JPOS_PS_UNKNOWN, s13.getPowerState());
        // Without the wait the service looks at DataCount on its own.
        ok("setDataEventEnabled", () -> s12.setDataEventEnabled(true));
        int reads = fn.dataCountReads();
        fn.queue(scan(12));
        next(c, "scan through polling");
        check("DataCount polled", fn.dataCountReads() > reads);
    }

    /**
     * Two logical devices open, claimed, enabled and streaming at once (beside the one already
     * open): each scan reaches its own control only, whole, once, in order; closing one while
     * the other streams loses the other nothing. Natives of a library without device objects
     * still allow one logical device per process.
     */
    static void manyDevices(KolvexServiceFactory f, String nativesClass) throws Exception {
        FakeControl a = enabled(f, nativesClass, "LaneA");
        FakeNatives na = FakeNatives.last;
        FakeControl b = enabled(f, nativesClass, "LaneB");
        FakeNatives nb = FakeNatives.last;
        if (a == null || b == null) return;
        check("each logical device has natives of its own", na != nb);
        for (FakeControl c : new FakeControl[] {a, b}) {
            c.onData = e -> {
                String seen = sees(c.s12);
                try {
                    c.s12.setDataEventEnabled(true);
                } catch (JposException x) {
                    seen += "|" + x;
                }
                return seen;
            };
            ok("setDataEventEnabled", () -> c.s12.setDataEventEnabled(true));
        }
        int per = 200;
        Thread feedA = new Thread(() -> { for (int i = 0; i < per; i++) na.queue(scan(1000 + i)); });
        Thread feedB = new Thread(() -> { for (int i = 0; i < per; i++) nb.queue(scan(3000 + i)); });
        feedA.start();
        feedB.start();
        expectLabels("lane A", a, 1000, per);
        expectLabels("lane B", b, 3000, per);
        feedA.join();
        feedB.join();

        // Close B while A streams.
        Thread feedMore = new Thread(() -> { for (int i = 0; i < per; i++) na.queue(scan(5000 + i)); });
        feedMore.start();
        ok("close lane B while A streams", b::close);
        eq("lane B's natives closed", false, nb.isOpened());
        expectLabels("lane A after B closed", a, 5000, per);
        feedMore.join();
        eq("lane A's natives still open", true, na.isOpened());
        ok("close lane A", a::close);

        FakeControl s1 = new FakeControl();
        String single = FakeNatives.Single.class.getName();
        ok("open one logical device over one-per-process natives", () -> s1.open("Single1", entry("Single1", single), f));
        FakeControl s2 = new FakeControl();
        fails("a second one over one-per-process natives", JposConst.JPOS_E_ILLEGAL, "one scanner per process",
                () -> s2.open("Single2", entry("Single2", single), f));
        if (s1.service() != null) ok("close", s1::close);
    }

    /** The next n DataEvents of c carry labels from..from+n-1 in order, each once. */
    static void expectLabels(String what, FakeControl c, int from, int n) throws InterruptedException {
        for (int i = 0; i < n; i++) {
            FakeControl.Received r = next(c, what + " scan " + (from + i));
            if (r == null) return;
            String want = "LABEL-" + (from + i) + "|";
            if (!r.seen.startsWith(want)) {
                check(what + ": want " + want + "..., got " + r.seen, false);
                return;
            }
            if (r.event.getSource() != c) {
                check(what + ": event of another control", false);
                return;
            }
        }
    }

    /**
     * Two controls on the same logical name: open is shared (the natives open once), claim is
     * exclusive: the second claim waits up to its time-out and then gives JPOS_E_TIMEOUT; when
     * the owner releases or closes, a waiting claim succeeds; a waiting claim whose own control
     * is closed ends with JPOS_E_CLOSED. Only the owner gets the scans.
     */
    static void sameLogicalName(KolvexServiceFactory f, String nativesClass) throws Exception {
        FakeControl c1 = new FakeControl();
        FakeControl c2 = new FakeControl();
        ok("open Shared (1)", () -> c1.open("Shared", entry("Shared", nativesClass), f));
        FakeNatives fn = FakeNatives.last;
        ok("open Shared (2)", () -> c2.open("Shared", entry("Shared", nativesClass), f));
        if (c1.service() == null || c2.service() == null) return;
        check("the second open shares the natives", FakeNatives.last == fn);
        eq("natives opened once", 1L, count(fn.calls(), "open"));
        ok("claim (1)", () -> c1.service().claim(0));
        long start = System.nanoTime();
        fails("claim(300) while the other control holds it", JposConst.JPOS_E_TIMEOUT, "not released within 300 ms",
                () -> c2.service().claim(300));
        long ms = (System.nanoTime() - start) / 1_000_000;
        check("the second claim waited its time-out: " + ms + " ms", ms >= 300);
        fails("claim(0) while the other control holds it", JposConst.JPOS_E_TIMEOUT, null, () -> c2.service().claim(0));
        eq("the second control is not claimed", false, c2.service().getClaimed());

        // A claim that waits without limit gets the device when the owner releases.
        AtomicReference<Object> waited = new AtomicReference<>();
        CountDownLatch claiming = new CountDownLatch(1);
        Thread t = new Thread(() -> {
            claiming.countDown();
            try {
                c2.service().claim(-1);
                waited.set("claimed");
            } catch (JposException e) {
                waited.set(e.getErrorCode());
            }
        });
        t.start();
        claiming.await();
        quietWait(t);
        check("the waiting claim waits while the owner holds the device", t.isAlive());
        ok("release (1)", () -> c1.service().release());
        t.join(WAIT_S * 1000);
        eq("the waiting claim after the owner's release", "claimed", waited.get());
        eq("the second control is claimed", true, c2.service().getClaimed());

        // Only the owner takes the scans.
        c1.onData = e -> "wrong control";
        c2.onData = e -> sees(c2.s12);
        ok("enable (2)", () -> c2.service().setDeviceEnabled(true));
        ok("DecodeData (2)", () -> c2.s12.setDecodeData(true));
        ok("DataEventEnabled (1)", () -> c1.s12.setDataEventEnabled(true));
        ok("DataEventEnabled (2)", () -> c2.s12.setDataEventEnabled(true));
        fn.queue(scan(80));
        FakeControl.Received r = next(c2, "scan to the owner");
        if (r != null) eq("scan to the owner", "LABEL-80|110|DEE=false|count=0", r.seen);
        quiet(c1, "the control without the claim");

        // A claim that waits gets the device when the owner closes.
        waited.set(null);
        Thread u = new Thread(() -> {
            try {
                c1.service().claim(20_000);
                waited.set("claimed");
            } catch (JposException e) {
                waited.set(e.getErrorCode());
            }
        });
        u.start();
        quietWait(u);
        ok("close (2), the owner", c2::close);
        u.join(WAIT_S * 1000);
        eq("the waiting claim after the owner's close", "claimed", waited.get());
        eq("natives still open for the first control", true, fn.isOpened());

        // A waiting claim whose own control is closed ends.
        FakeControl c3 = new FakeControl();
        ok("open Shared (3)", () -> c3.open("Shared", entry("Shared", nativesClass), f));
        waited.set(null);
        Thread v = new Thread(() -> {
            try {
                c3.service().claim(-1);
                waited.set("claimed");
            } catch (JposException e) {
                waited.set(e.getErrorCode());
            }
        });
        v.start();
        quietWait(v);
        ok("close (3) while its claim waits", c3::close);
        v.join(WAIT_S * 1000);
        eq("the waiting claim of a closed control", JposConst.JPOS_E_CLOSED, waited.get());
        ok("close (1)", c1::close);
        eq("natives closed with the last control", false, fn.isOpened());
    }

    // Gives a thread that should block a moment to show that it does.
    static void quietWait(Thread t) throws InterruptedException {
        t.join(QUIET_MS);
    }

    static void closeWithPending(FakeControl c, FakeNatives fn, BaseService s, ScannerService12 s12)
            throws Exception {
        // A listener is running when close comes; more scans wait. Close waits for that
        // listener, and nothing is delivered after it.
        CountDownLatch inListener = new CountDownLatch(1);
        CountDownLatch proceed = new CountDownLatch(1);
        c.onData = e -> {
            inListener.countDown();
            try {
                proceed.await(WAIT_S, TimeUnit.SECONDS);
            } catch (InterruptedException x) {
                Thread.currentThread().interrupt();
            }
            try {
                s12.setDataEventEnabled(true);
            } catch (JposException x) {
                return "re-enable failed: " + x.getErrorCode();
            }
            return "re-enabled";
        };
        ok("setDataEventEnabled", () -> s12.setDataEventEnabled(true));
        for (int i = 20; i < 23; i++) fn.queue(scan(i));
        check("listener entered", inListener.await(WAIT_S, TimeUnit.SECONDS));
        AtomicReference<Exception> closeFailed = new AtomicReference<>();
        Thread closer = new Thread(() -> {
            try {
                c.close();
            } catch (Exception e) {
                closeFailed.set(e);
            }
        });
        closer.start();
        // The closer waits for the listener; let the listener go once close has begun.
        long end = System.nanoTime() + WAIT_S * 1_000_000_000L;
        while (s.getState() != JposConst.JPOS_S_CLOSED && closer.isAlive() && System.nanoTime() < end) {
            try {
                s12.getDataCount();
            } catch (JposException closing) {
                break;  // close has begun
            }
            Thread.sleep(1);
        }
        proceed.countDown();
        closer.join(WAIT_S * 1000);
        check("close returned", !closer.isAlive());
        eq("close failure", null, closeFailed.get());
        List<FakeControl.Received> got = c.drain();
        eq("events delivered around close", 1, got.size());
        if (got.size() == 1) eq("the running listener could not re-enable", "re-enable failed: " + JposConst.JPOS_E_CLOSED, got.get(0).seen);
        eq("natives closed", false, fn.isOpened());
        List<String> calls = fn.calls();
        eq("last natives calls", "[release, close]", calls.subList(calls.size() - 2, calls.size()).toString());
        eq("State after close", JposConst.JPOS_S_CLOSED, s.getState());
        check("the delivering thread ended", got.isEmpty() || joined(got.get(0).thread));
        quiet(c, "after close");
        fails("open after deleteInstance", JposConst.JPOS_E_ILLEGAL, null, () -> s.open("Scanner", c));
    }

    static boolean joined(Thread t) {
        try {
            t.join(WAIT_S * 1000);
        } catch (InterruptedException e) {
            return false;
        }
        return !t.isAlive();
    }

    static void closeFromListener(KolvexServiceFactory f, String nativesClass) throws Exception {
        // The first service is closed: the process may open another.
        FakeControl c = new FakeControl();
        ok("open after the first closed", () -> c.open("Again", entry("Again", nativesClass), f));
        if (c.service() == null) return;
        FakeNatives fn = FakeNatives.last;
        ok("claim", () -> c.service().claim(1000));
        ok("enable", () -> c.service().setDeviceEnabled(true));
        c.onData = e -> {
            try {
                c.close();
                return "closed";
            } catch (JposException x) {
                return "close failed: " + x.getMessage();
            }
        };
        ok("setDataEventEnabled", () -> c.s12.setDataEventEnabled(true));
        fn.queue(scan(30));
        fn.queue(scan(31));
        FakeControl.Received r = next(c, "event that closes");
        if (r == null) return;
        eq("close from the listener", "closed", r.seen);
        check("the delivering thread ended after its listener closed", joined(r.thread));
        quiet(c, "after a close from the listener");
        eq("natives closed", false, fn.isOpened());
        eq("State", JposConst.JPOS_S_CLOSED, c.service().getState());

        // Natives that someone else opened, natives that refuse, natives that cannot load.
        Object[][] cases = {
            {FakeNatives.PreOpened.class, JposConst.JPOS_E_ILLEGAL, "already open in this process"},
            {FakeNatives.NoDevice.class, JposConst.JPOS_E_NOEXIST, "JPOS_E_NOEXIST (109)"},
            {FakeNatives.Unloadable.class, JposConst.JPOS_E_NOSERVICE, "no Kolvex in java.library.path"},
        };
        for (Object[] x : cases) {
            String cls = ((Class<?>) x[0]).getName();
            FakeControl d = new FakeControl();
            fails("open over " + cls, (Integer) x[1], (String) x[2], () -> d.open("Odd", entry("Odd", cls), f));
        }
        FakeControl e = new FakeControl();
        ok("open after the failed ones", () -> e.open("Last", entry("Last", nativesClass), f));
        ok("close", e::close);
    }

    // ---- factory ----

    static void factory() throws Exception {
        KolvexServiceFactory f = new KolvexServiceFactory();
        String fake = FakeNatives.class.getName();
        Object[][] bad = {
            // property, value, code
            {"deviceType", null, JposConst.JPOS_E_NOSERVICE},
            {"deviceType", 7, JposConst.JPOS_E_ILLEGAL},
            {"deviceType", 0, JposConst.JPOS_E_ILLEGAL},
            {"deviceType", "three", JposConst.JPOS_E_ILLEGAL},
            {"communication", null, JposConst.JPOS_E_NOSERVICE},
            {"communication", "usb", JposConst.JPOS_E_ILLEGAL},
            {"port", null, JposConst.JPOS_E_NOSERVICE},
            {"port", 0, JposConst.JPOS_E_ILLEGAL},
            {"port", "COM1", JposConst.JPOS_E_ILLEGAL},
            {"maxServiceVersion", "1.12", JposConst.JPOS_E_ILLEGAL},
            {"pollInterval", 0, JposConst.JPOS_E_ILLEGAL},
            {"communication", "hid", "channel", 256, JposConst.JPOS_E_ILLEGAL},
            {"communication", "udp", "channel", -1, JposConst.JPOS_E_ILLEGAL},
            {"communication", "hid", "channel", "two", JposConst.JPOS_E_ILLEGAL},
            {"nativesClass", "no.such.Natives", JposConst.JPOS_E_NOSERVICE},
            {"nativesClass", "java.lang.String", JposConst.JPOS_E_ILLEGAL},
            {"eventPriority", "high", JposConst.JPOS_E_ILLEGAL},
        };
        for (Object[] b : bad) {
            // property, value[, property, value], code: the reason names the last property
            FakeEntry e = entry("Bad", fake);
            for (int i = 0; i + 1 < b.length; i += 2) e.with((String) b[i], b[i + 1]);
            String prop = (String) b[b.length - 3];
            fails("createInstance with " + prop + "=" + b[b.length - 2], (Integer) b[b.length - 1], prop,
                    () -> f.createInstance("Bad", e));
        }
        fails("createInstance without an entry", JposConst.JPOS_E_NOSERVICE, "Bad", () -> f.createInstance("Bad", null));

        // The event threads raise themselves through the natives unless eventPriority is normal.
        String events = FakeEventNatives.class.getName();
        Object[][] priority = {
            // eventPriority (null: not given), the threads that raise themselves
            {null, "[kolvex-javapos-events Prio, kolvex-javapos-wait Prio]"},
            {"Raised", "[kolvex-javapos-events Prio, kolvex-javapos-wait Prio]"},
            {"normal", "[]"},
        };
        for (Object[] p : priority) {
            FakeEntry e = entry("Prio", events);
            if (p[0] != null) e = e.with("eventPriority", p[0]);
            FakeControl c = new FakeControl();
            try {
                c.open("Prio", e, f);
                FakeNatives fn = FakeNatives.last;
                // The threads raise themselves as they start: wait for as many as expected.
                int want = p[1].equals("[]") ? 0 : 2;
                long end = System.nanoTime() + 20_000_000_000L;
                while (fn.raisedBy.size() < want && System.nanoTime() < end) Thread.sleep(5);
                c.close();
                java.util.List<String> got = new java.util.ArrayList<>(fn.raisedBy);
                java.util.Collections.sort(got);
                eq("eventPriority " + p[0] + ": raised threads", p[1], got.toString());
            } catch (JposException x) {
                check("eventPriority " + p[0] + ": " + x.getMessage(), false);
            }
        }

        Object[][] good = {
            // property, value, version, opens as (device type, communication, port)
            {"deviceType", "2", 1016000, "open 2 1 5 0"},
            {"communication", "UDP", 1016000, "open 3 2 0 0"},
            {"communication", "hid", 1016000, "open 3 3 0 0"},
            // channel picks a udp or HID scanner's own settings; serial keeps its port
            {"communication", "hid", "channel", 2, 1016000, "open 3 3 2 0"},
            {"communication", "udp", "channel", "7", 1016000, "open 3 2 7 0"},
            {"communication", "serial", "channel", 2, 1016000, "open 3 1 5 0"},
            {"maxServiceVersion", "1.14", 1014000, "open 3 1 5 0"},
            {"maxServiceVersion", "1.13", 1013000, "open 3 1 5 0"},
            {"maxServiceVersion", "1.16", 1016000, "open 3 1 5 0"},
        };
        for (Object[] g : good) {
            // property, value[, property, value], version, opens as
            FakeEntry e = entry("Good", fake);
            String what = "";
            for (int i = 0; i + 3 < g.length; i += 2) {
                e.with((String) g[i], g[i + 1]);
                what += (what.isEmpty() ? "" : " ") + g[i] + "=" + g[i + 1];
            }
            FakeControl c = new FakeControl();
            try {
                eq(what + ": version", g[g.length - 2], c.open("Good", e, f));
                eq(what + ": natives Open", g[g.length - 1], FakeNatives.last.calls().get(0));
                c.close();
            } catch (JposException x) {
                check(what + ": " + x.getMessage(), false);
            }
        }
    }

    // ---- one level's declarations ----

    static void level(String level) throws Exception {
        int version = FakeControl.levelOf(level.replace(".", ""));
        String[] ours = {"113", "114", "115", "116"};
        // Our classes for this level and older load; the newer ones cannot on this jar.
        for (String v : ours) {
            String cls = "com.jpos.scanner.javapos.KolvexScannerService" + v;
            boolean loads;
            try {
                Class.forName(cls);
                loads = true;
            } catch (NoClassDefFoundError e) {
                loads = false;
            }
            eq(cls + " loads on the " + level + " declarations", FakeControl.levelOf(v) <= version, loads);
        }
        FakeControl c = new FakeControl();
        eq("the factory's level", version, c.open("Level", entry("Level", FakeNatives.class.getName()),
                new KolvexServiceFactory()));
        if (c.service() == null) return;
        eq("class", "KolvexScannerService" + level.replace(".", ""), c.service().getClass().getSimpleName());
        FakeNatives fn = FakeNatives.last;
        c.onData = e -> sees(c.s12);
        ok("claim", () -> c.service().claim(1000));
        ok("enable", () -> c.service().setDeviceEnabled(true));
        ok("DecodeData", () -> c.s12.setDecodeData(true));
        ok("DataEventEnabled", () -> c.s12.setDataEventEnabled(true));
        fn.queue(scan(1));
        FakeControl.Received r = next(c, "scan on " + level);
        if (r != null) eq("scan", "LABEL-1|111|DEE=false|count=0", r.seen);
        ok("clearInputProperties (1.10)", c.s110::clearInputProperties);
        ok("release", () -> c.service().release());
        ok("close", c::close);
    }
}
