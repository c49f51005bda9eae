package com.jpos.scanner.e2e;

import static com.jpos.scanner.api.ResultCode.OPOS_SUCCESS;
import static com.jpos.scanner.api.ScannerProperty.*;
import static com.jpos.scanner.api.ScannerSession.COMM_HID;
import static com.jpos.scanner.api.ScannerSession.COMM_SERIAL;
import static com.jpos.scanner.api.ScannerSession.COMM_UDP;
import static com.jpos.scanner.api.ScannerSession.DEV_TYPE1;
import static com.jpos.scanner.api.ScannerSession.DEV_TYPE2;
import static com.jpos.scanner.api.ScannerSession.DEV_TYPE3;
import static com.jpos.scanner.api.ScannerSession.DEV_TYPE4;

import com.jpos.scanner.Kolvex;
import com.jpos.scanner.KolvexEvents;
import java.io.IOException;
import java.net.DatagramSocket;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayDeque;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Deque;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * End to end in one JVM: kolvex.jar and libKolvex, the real libTavrix, and scanner-sim as the
 * scanner. One scenario per run (one service object per process); exit status 0 when every
 * check held.
 *
 * Usage: EndToEnd pty TYPE SIM [SIM-OPTION...] | udp TYPE SIM | hid SIM FIXTURE-FOLDER
 * (pty: options such as --baud 9600 --adapter-ms 16 go to scanner-sim as they are, except
 * --frame-gap-ms N, which sets the framework's FrameGapMs; 0 runs the cut-label scenario)
 * The registry file named by KOLVEX_REGISTRY is written here before Kolvex is first used; the
 * trace goes to the file named by the system property e2e.trace.
 */
public final class EndToEnd {
    // Property indexes, result codes, device and communication types: the Java API's
    // constants, generated from service/ScannerTypes.h.
    static final int COM_PORT = 5;

    static int failures;
    static Kolvex k;
    static Sim sim;
    static int devType;
    /** Everything the scanner must have received so far, in order. */
    static byte[] expected = new byte[0];

    private EndToEnd() {}

    static void check(String what, boolean ok) {
        if (!ok) {
            System.out.println("FAIL " + what);
            failures++;
        }
    }

    static void eq(String what, long want, long got) {
        check(what + ": want " + want + ", got " + got, want == got);
    }

    static void eqBytes(String what, byte[] want, byte[] got) {
        check(what + ": want " + show(want) + ", got " + show(got), Arrays.equals(want, got));
    }

    static String show(byte[] b) {
        if (b == null) return "null";
        StringBuilder s = new StringBuilder("\"");
        for (byte x : b) {
            int v = x & 0xFF;
            if (v >= 0x20 && v < 0x7F) s.append((char) v);
            else s.append(String.format("\\x%02X", v));
        }
        return s.append('"').toString();
    }

    static byte[] ascii(String s) {
        return s.getBytes(StandardCharsets.ISO_8859_1);
    }

    static byte[] b(int... v) {
        byte[] out = new byte[v.length];
        for (int i = 0; i < v.length; i++) out[i] = (byte) v[i];
        return out;
    }

    static byte[] cat(byte[]... parts) {
        int n = 0;
        for (byte[] p : parts) n += p.length;
        byte[] out = new byte[n];
        int at = 0;
        for (byte[] p : parts) {
            System.arraycopy(p, 0, out, at, p.length);
            at += p.length;
        }
        return out;
    }

    // Device type 3 command frames.
    static final byte[] CLAIM = cat(b(0x7E, 0, 0, 4), ascii("1331"), b(0xFB));
    static final byte[] RELEASE = cat(b(0x7E, 0, 0, 4), ascii("1330"), b(0xFA));
    static final byte[] SCAN_ON = cat(b(0x7E, 0, 0, 4), ascii("1321"), b(0xFA));
    static final byte[] SCAN_OFF = cat(b(0x7E, 0, 0, 4), ascii("1320"), b(0xFB));

    /** A text command as device types 2 and 4 get it on a serial line (markers around it). */
    static byte[] marked(String text, boolean serial) {
        if (!serial) return ascii(text);
        return devType == DEV_TYPE2 ? ascii("$$$$" + text + "%%%%") : ascii(text + "%%%%");
    }

    /** What the scanner gets when the service enables (on) or disables (off) it. */
    static byte[] enableBytes(boolean on, boolean serial) {
        if (devType == DEV_TYPE3) return on ? SCAN_ON : SCAN_OFF;
        if (devType == DEV_TYPE2) return marked(on ? "" : "#99900102;", serial);
        return new byte[0];
    }

    /** Code ID prefix on or off. */
    static byte[] codeIdBytes(boolean on, boolean serial) {
        if (devType == DEV_TYPE1) return ascii(on ? "QDS0307010" : "QDS0307000");
        if (devType == DEV_TYPE3) return new byte[0];
        return marked(on ? "#99904041;" : "#99904040;", serial);
    }

    /** Adds to the expected stream and checks that exactly that arrived, up to now. */
    static void expect(String when, byte[] more) throws IOException {
        expected = cat(expected, more);
        eqBytes(when + ": bytes the scanner received", expected, sim.waitRx(expected.length));
    }

    /** DataCount is the only sign of a waiting scan (no events come from the service). */
    static boolean waitDataCount(int n) throws InterruptedException {
        long end = System.nanoTime() + 10_000_000_000L;
        while (System.nanoTime() < end) {
            if (k.GetPropertyNumber(PIDX_DataCount) >= n) return true;
            Thread.sleep(1);
        }
        return false;
    }

    static void waitDeviceEnabled(int want) throws InterruptedException {
        long end = System.nanoTime() + 10_000_000_000L;
        while (System.nanoTime() < end && k.GetPropertyNumber(PIDX_DeviceEnabled) != want) Thread.sleep(1);
        eq("DeviceEnabled", want, k.GetPropertyNumber(PIDX_DeviceEnabled));
    }

    /** One expected scan: what the simulator is told, and what the service must deliver. */
    static final class Scan {
        final String command;
        final byte[] data, label;
        final int type;

        Scan(String command, byte[] data, byte[] label, int type) {
            this.command = command;
            this.data = data;
            this.label = label;
            this.type = type;
        }
    }

    static Scan text(String sym, String label, int type) {
        return new Scan("scan " + sym + " " + label, ascii(label), ascii(label), type);
    }

    /** Several symbologies of the decoding table of each device type. */
    static List<Scan> scansFor(int type) {
        switch (type) {
            case DEV_TYPE1:
                return Arrays.asList(text("ean13", "4006381333931", 104), text("code39", "CODE-39", 108),
                        text("qr", "https://example.com/q", 204), text("code93", "C93", 109));
            case DEV_TYPE3:
                return Arrays.asList(
                        new Scan("scan code128 ABC-128 v1", ascii("ABC-128"), ascii("ABC-128"), 110),
                        new Scan("scan qr QR\\x00CODE v2 mod=5D", ascii("]QR\0CODE"), ascii("QR\0CODE"), 204),
                        new Scan("scan ean13+s 590123412345712 v1", ascii("590123412345712"),
                                ascii("590123412345712"), 119),
                        new Scan("scan datamatrix DM-SPLIT-ACROSS-CHUNKS v2 chunks=3 gap=100",
                                ascii("0DM-SPLIT-ACROSS-CHUNKS"), ascii("DM-SPLIT-ACROSS-CHUNKS"), 203));
            default:
                return Arrays.asList(text("ean8", "96385074", 103), text("code128", "Code-128", 110),
                        text("databar", "0101234567890128", 131), text("code93", "C93", 109));
        }
    }

    /** Two labels the simulator sends with one command ("scan A" + " SYM B ..."). */
    static List<Scan> pairFor(int type) {
        if (type == DEV_TYPE3)
            return Arrays.asList(new Scan("scan code128 ABC-128", ascii("ABC-128"), ascii("ABC-128"), 110),
                    new Scan("scan code128 DEF-128 v1", ascii("DEF-128"), ascii("DEF-128"), 110));
        return scansFor(type).subList(0, 2);
    }

    static void deliver(Scan s) {
        k.SetPropertyNumber(PIDX_DataEventEnabled, 1);
        eq(s.command + ": ResultCode", 0, k.GetPropertyNumber(PIDX_ResultCode));
        eqBytes(s.command + ": ScanData", s.data, k.GetPropertyString(PIDXScan_ScanData));
        eqBytes(s.command + ": ScanDataLabel", s.label, k.GetPropertyString(PIDXScan_ScanDataLabel));
        eq(s.command + ": ScanDataType", s.type, k.GetPropertyNumber(PIDXScan_ScanDataType));
        eq(s.command + ": DataEventEnabled after the event", 0, k.GetPropertyNumber(PIDX_DataEventEnabled));
    }

    /** The whole life of a claimed scanner, checked at every step. */
    static void session(int commuType, boolean serial) throws Exception {
        // UDP on port 0: the settings every udp channel shares (port N would take LocalN).
        eq("Open", OPOS_SUCCESS, k.Open(devType, commuType, serial ? COM_PORT : 0, 0));
        eq("ClaimDevice", 0, k.ClaimDevice(1000));
        eq("Claimed", 1, k.GetPropertyNumber(PIDX_Claimed));
        // The claim ends by setting the Code ID prefix to match DecodeData (0 here).
        expect("claim", cat(devType == DEV_TYPE3 ? CLAIM : new byte[0], enableBytes(false, serial),
                codeIdBytes(false, serial)));

        k.SetPropertyNumber(PIDXScan_DecodeData, 1);
        eq("DecodeData", 1, k.GetPropertyNumber(PIDXScan_DecodeData));
        expect("DecodeData 1", codeIdBytes(true, serial));
        k.SetPropertyNumber(PIDX_DeviceEnabled, 1);
        eq("DeviceEnabled", 1, k.GetPropertyNumber(PIDX_DeviceEnabled));
        expect("DeviceEnabled 1", enableBytes(true, serial));

        // One scan at a time, each read back as soon as DataCount shows it.
        for (Scan s : scansFor(devType)) {
            sim.ok(s.command);
            check(s.command + ": DataCount reaches 1", waitDataCount(1));
            eq(s.command + ": DataCount", 1, k.GetPropertyNumber(PIDX_DataCount));
            deliver(s);
            eq(s.command + ": DataCount after", 0, k.GetPropertyNumber(PIDX_DataCount));
        }
        // Two queued scans come out in order.
        List<Scan> two = scansFor(devType).subList(0, 2);
        for (Scan s : two) {
            sim.ok(s.command);
            // Text device types take each chunk as one scan: wait before the next is sent.
            check(s.command + ": queued", waitDataCount(two.indexOf(s) + 1));
        }
        eq("two queued: DataCount", 2, k.GetPropertyNumber(PIDX_DataCount));
        for (Scan s : two) deliver(s);
        expect("after the scans (nothing sent)", new byte[0]);

        // Two labels in one go, 100 ms apart: two scans, whatever the line's pace.
        List<Scan> pair = pairFor(devType);
        sim.ok(pair.get(0).command + " " + pair.get(1).command.substring("scan ".length()) + " pause=100");
        check("two labels 100 ms apart: two scans", waitDataCount(2));
        eq("two labels 100 ms apart: DataCount", 2, k.GetPropertyNumber(PIDX_DataCount));
        for (Scan p : pair) deliver(p);

        // AutoDisable: the scan disables the device before it is queued.
        k.SetPropertyNumber(PIDX_AutoDisable, 1);
        Scan s = scansFor(devType).get(0);
        sim.ok(s.command);
        check("AutoDisable scan queued", waitDataCount(1));
        waitDeviceEnabled(0);
        expect("AutoDisable", enableBytes(false, serial));
        deliver(s);

        eq("ReleaseDevice", 0, k.ReleaseDevice());
        eq("Claimed after release", 0, k.GetPropertyNumber(PIDX_Claimed));
        expect("release", cat(devType == DEV_TYPE3 ? RELEASE : new byte[0], enableBytes(true, serial),
                codeIdBytes(false, serial)));
        eq("Close", 0, k.Close());
        expect("close (nothing more)", new byte[0]);
    }

    static void writeRegistry(String tavrixKeys) throws IOException {
        String reg = System.getenv("KOLVEX_REGISTRY");
        String trace = System.getProperty("e2e.trace");
        StringBuilder s = new StringBuilder("Windows Registry Editor Version 5.00\r\n\r\n");
        s.append("[HKEY_LOCAL_MACHINE\\SOFTWARE\\ScannerConfig\\JposScanner]\r\n");
        s.append("\"LogFileFullPath\"=\"").append(trace.replace("\\", "\\\\")).append("\"\r\n");
        s.append("\"LogLevel\"=dword:00000005\r\n\r\n");
        s.append(tavrixKeys);
        Files.write(Paths.get(reg), s.toString().getBytes(StandardCharsets.ISO_8859_1));
        Files.deleteIfExists(Paths.get(trace));
    }

    static String key(String sub, String... nameValues) {
        StringBuilder s = new StringBuilder("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tavrix\\" + sub + "]\r\n");
        for (int i = 0; i < nameValues.length; i += 2)
            s.append('"').append(nameValues[i]).append("\"=\"")
             .append(nameValues[i + 1].replace("\\", "\\\\")).append("\"\r\n");
        return s.append("\r\n").toString();
    }

    static int freePort() throws IOException {
        try (DatagramSocket d = new DatagramSocket(0)) {
            return d.getLocalPort();
        }
    }

    static final Pattern ENTER = Pattern.compile(
            "^\\S+ \\S+ ([0-9A-F]+) \\[DEBUG\\]  ( *)(\\S+)(?: value:-?\\d+)? \\[Enter\\] \\{$");
    static final Pattern EXIT = Pattern.compile(
            "^\\S+ \\S+ ([0-9A-F]+) \\[DEBUG\\]  ( *)(\\S+) \\[Exit\\]  \\}$");

    /**
     * The trace: on each thread every enter line is closed by the exit line of the same
     * operation, properly nested; a native method runs its service operation one level deeper;
     * received bytes are traced on a thread other than the Java thread.
     */
    static void checkTrace() throws IOException {
        List<String> lines = Files.readAllLines(Paths.get(System.getProperty("e2e.trace")), StandardCharsets.ISO_8859_1);
        check("trace has lines", lines.size() > 20);
        Map<String, Deque<String[]>> stacks = new HashMap<>();
        String javaThread = null, receiveThread = null;
        boolean claimNested = false;
        String[] lastEnter = null;
        for (String line : lines) {
            Matcher m = ENTER.matcher(line);
            if (m.matches()) {
                String[] e = {m.group(1), m.group(2), m.group(3)};
                stacks.computeIfAbsent(e[0], t -> new ArrayDeque<>()).push(e);
                if (e[2].equals("Java_com_jpos_scanner_Kolvex_Open")) javaThread = e[0];
                if (e[2].endsWith("::ReceiveDataFromTAVRIX")) receiveThread = e[0];
                if (lastEnter != null && lastEnter[2].equals("Java_com_jpos_scanner_Kolvex_ClaimDevice")
                        && e[2].equals("qds::OPOS::CScannerCtrl::ClaimDevice") && e[0].equals(lastEnter[0])
                        && e[1].length() == lastEnter[1].length() + 2)
                    claimNested = true;
                lastEnter = e;
                continue;
            }
            m = EXIT.matcher(line);
            if (m.matches()) {
                Deque<String[]> st = stacks.get(m.group(1));
                String[] top = st == null ? null : st.poll();
                check("exit line closes its enter line: " + line, top != null && top[2].equals(m.group(3)));
                lastEnter = null;
            }
        }
        for (Map.Entry<String, Deque<String[]>> e : stacks.entrySet())
            check("thread " + e.getKey() + " left every operation", e.getValue().isEmpty());
        check("Open traced at depth 0", lines.stream().anyMatch(l -> l.matches(
                "^\\S+ \\S+ [0-9A-F]+ \\[DEBUG\\]  Java_com_jpos_scanner_Kolvex_Open \\[Enter\\] \\{$")));
        check("ClaimDevice's service operation nested two blanks deeper", claimNested);
        check("received bytes traced on the framework's thread",
                receiveThread != null && javaThread != null && !receiveThread.equals(javaThread));
    }

    /** A dword value line of a registry key, for key(...) + dword(...). */
    static String withDword(String key, String name, int value) {
        return key.substring(0, key.length() - 2) + String.format("\"%s\"=dword:%08x\r\n\r\n", name, value);
    }

    /**
     * FrameGapMs 0: each read is handed on at once, as before frames by silence, so a label
     * paced like a line comes out as several scans (the text framings take each read as one).
     */
    static void cutLabel() throws Exception {
        eq("Open", OPOS_SUCCESS, k.Open(devType, COMM_SERIAL, COM_PORT, 0));
        eq("ClaimDevice", 0, k.ClaimDevice(1000));
        k.SetPropertyNumber(PIDX_DeviceEnabled, 1);
        sim.ok(scansFor(devType).get(0).command);
        check("gap 0: the label is cut into several scans", waitDataCount(2));
        eq("ReleaseDevice", 0, k.ReleaseDevice());
        eq("Close", 0, k.Close());
    }

    static void pty(String simPath, List<String> options) throws Exception {
        Path record = Paths.get(System.getProperty("e2e.trace") + ".rx");
        Files.deleteIfExists(record);
        // --frame-gap-ms N is ours (the registry's FrameGapMs); the rest goes to scanner-sim.
        List<String> simOptions = new ArrayList<>(options);
        Integer gapMs = null;
        int at = simOptions.indexOf("--frame-gap-ms");
        if (at >= 0) {
            gapMs = Integer.parseInt(simOptions.get(at + 1));
            simOptions.subList(at, at + 2).clear();
        }
        // On a serial line the marker framing takes each chunk as one frame, and the service
        // never waits for the replies of types 2 and 4: a reply still in the line when a label
        // follows would arrive glued to it. So the scanner stays silent here; its replies are
        // exercised over UDP, where datagrams keep their bounds.
        String reply = devType == DEV_TYPE2 || devType == DEV_TYPE4 ? "none" : "auto";
        List<String> simArgs = new ArrayList<>(Arrays.asList("--type", Integer.toString(devType), "--pty",
                "--record", record.toString(), "--reply", reply));
        simArgs.addAll(simOptions);
        sim = new Sim(simPath, simArgs.toArray(new String[0]));
        String com = key("COM", "COM" + COM_PORT, sim.device);
        writeRegistry(gapMs == null ? com : withDword(com, "FrameGapMs", gapMs));
        k = new Kolvex();
        if (gapMs != null && gapMs == 0) {
            cutLabel();
            sim.close();
            return;
        }
        session(COMM_SERIAL, true);
        sim.close();
        // The record file holds the same bytes as the control channel reported.
        eqBytes("record file", expected, Files.readAllBytes(record));
        checkTrace();
    }

    static void udp(String simPath) throws Exception {
        int scanner = freePort(), host = freePort();
        sim = new Sim(simPath, "--type", Integer.toString(devType), "--udp", "127.0.0.1:" + scanner,
                "127.0.0.1:" + host);
        writeRegistry(key("udp", "Local", "127.0.0.1:" + host, "Remote", "127.0.0.1:" + scanner));
        k = new Kolvex();
        session(COMM_UDP, false);
        sim.close();
    }

    static void hid(String simPath, String fixture) throws Exception {
        devType = DEV_TYPE3;
        sim = new Sim(simPath, "--type", "3", "--hid", fixture);
        // No PlugIn value: the framework loads Vantrel from its own folder.
        writeRegistry(key("HID"));
        k = new Kolvex();
        eq("Open", OPOS_SUCCESS, k.Open(DEV_TYPE3, COMM_HID, 0, 0));
        eq("ClaimDevice", 0, k.ClaimDevice(1000));
        expect("claim", cat(CLAIM, SCAN_OFF));
        k.SetPropertyNumber(PIDXScan_DecodeData, 1);
        k.SetPropertyNumber(PIDX_DeviceEnabled, 1);
        expect("DeviceEnabled 1", SCAN_ON);
        // A label longer than one report's 56 payload bytes.
        String label = "HID-LABEL-0123456789-0123456789-0123456789-0123456789-0123456789";
        Scan s = new Scan("scan code128 " + label + " v2 mod=41", ascii("A" + label), ascii(label), 110);
        sim.ok(s.command);
        check("HID scan queued", waitDataCount(1));
        deliver(s);

        // Unplugged and plugged in again: the framework reopens by itself. Where it reports
        // status, the service follows: offline, then online, each traced.
        KolvexEvents ev = new KolvexEvents();
        boolean status = ev.connectionState() != KolvexEvents.STATE_UNKNOWN;
        if (!status) {
            System.out.println("SKIP lost/back status: the framework offers no tvx_register_status");
        } else {
            eq("connection once claimed", KolvexEvents.STATE_ONLINE, ev.connectionState());
            ev.waitEvent(0);  // what the claim and the scan left pending
        }
        sim.ok("unplug");
        if (status) check("lost reported", waitState(ev, KolvexEvents.STATE_OFFLINE));
        sim.ok("replug");
        Scan t = new Scan("scan qr AFTER-REPLUG v1", ascii("AFTER-REPLUG"), ascii("AFTER-REPLUG"), 204);
        // The device is back once the framework has reopened it; until then a scan is lost,
        // so ask the simulator to wait for the connection first.
        sim.ok("waitconnect 10000");
        if (status) {
            check("back reported", waitState(ev, KolvexEvents.STATE_ONLINE));
            // Back in its own defaults, the scanner is claimed and enabled again.
            expect("set up again after replug", cat(CLAIM, SCAN_ON));
        }
        sim.ok(t.command);
        check("scan after replug queued", waitDataCount(1));
        deliver(t);
        k.SetPropertyNumber(PIDX_DeviceEnabled, 0);
        expect("DeviceEnabled 0 after replug", SCAN_OFF);
        eq("ReleaseDevice", 0, k.ReleaseDevice());
        expect("release", cat(RELEASE, SCAN_ON));
        eq("Close", 0, k.Close());
        sim.close();
        if (status) {
            List<String> lines = Files.readAllLines(Paths.get(System.getProperty("e2e.trace")),
                    StandardCharsets.ISO_8859_1);
            int lost = -1, back = -1;
            for (int i = 0; i < lines.size(); i++) {
                if (lines.get(i).endsWith("device lost") && lost < 0) lost = i;
                if (lines.get(i).endsWith("device back") && back < 0) back = i;
            }
            check("trace has a device lost line", lost >= 0);
            check("trace has a device back line after it", back > lost && lost >= 0);
        }
    }

    /** Sleeps in the event wait until the connection state is the one wanted (bounded). */
    static boolean waitState(KolvexEvents ev, int want) {
        long end = System.nanoTime() + 20_000_000_000L;
        while (System.nanoTime() < end) {
            if (ev.connectionState() == want) return true;
            ev.waitEvent(1000);
        }
        return ev.connectionState() == want;
    }

    public static void main(String[] args) throws Exception {
        String mode = args[0];
        if (mode.equals("hid")) {
            hid(args[1], args[2]);
        } else {
            devType = Integer.parseInt(args[1]);
            if (mode.equals("pty")) pty(args[2], Arrays.asList(args).subList(3, args.length));
            else udp(args[2]);
        }
        System.out.println(failures == 0 ? "PASS" : failures + " checks failed");
        System.exit(failures == 0 ? 0 : 1);
    }
}
