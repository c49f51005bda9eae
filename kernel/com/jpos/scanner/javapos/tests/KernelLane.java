package com.jpos.scanner.javapos.tests;

import com.jpos.scanner.api.Scan;
import com.jpos.scanner.api.ScanListener;
import com.jpos.scanner.api.ScannerEvents;
import com.jpos.scanner.api.ScannerException;
import com.jpos.scanner.api.ScannerSession;
import com.jpos.scanner.javapos.KolvexServiceFactory;
import java.io.BufferedReader;
import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.FileInputStream;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.InputStreamReader;
import java.io.OutputStream;
import java.io.OutputStreamWriter;
import java.io.Writer;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;
import jpos.JposConst;
import jpos.JposException;
import jpos.events.StatusUpdateEvent;
import jpos.services.BaseService;

/**
 * The kernel lane's scenarios, run inside the virtual machine as root: the real libKolvex,
 * libTavrix and libVantrel against a HID-POS scanner made with uhid (real hidraw nodes) and a
 * serial scanner behind QEMU's FTDI adapter (real ftdi_sio), which the host plays on request
 * over the control line. Each scenario prints "PASS name" or "FAIL name: what went wrong".
 *
 * <p>Usage: KernelLane BUILD-FOLDER CONTROL-TTY test [SCENARIO...] | bench | probe-hid
 */
public final class KernelLane {
    private KernelLane() {}

    static final long WAIT_MS = 15_000;  // generous: software emulation is slow
    static final String CLAIM = "7E00000431333331FB", ENABLE = "7E00000431333231FA";
    static final int CODE128 = 110, CODE128_ID = 0x02;

    static String build;
    static String controlTty;
    static Host host;

    // ---- results -------------------------------------------------------------------------

    static int passed, failed;

    static void result(String name, List<String> problems, String detail) {
        if (problems.isEmpty()) {
            passed++;
            System.out.println("PASS " + name + (detail.isEmpty() ? "" : " (" + detail + ")"));
        } else {
            failed++;
            // One line a result: what programs said over several lines is joined.
            System.out.println("FAIL " + name + ": " + String.join("; ", problems).trim().replace("\n", " | "));
        }
        System.out.flush();
    }

    static String hex(byte[] b) {
        StringBuilder s = new StringBuilder();
        for (byte x : b) s.append(String.format("%02X", x & 0xFF));
        return s.toString();
    }

    static String hex(String ascii) {
        return hex(ascii.getBytes(StandardCharsets.ISO_8859_1));
    }

    /** A label of n characters without spaces, different for each seed. */
    static String label(int n, int seed) {
        String abc = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
        StringBuilder s = new StringBuilder();
        for (int i = 0; i < n; i++) s.append(abc.charAt((i * 7 + seed * 13) % abc.length()));
        return s.toString();
    }

    /** Device type 3's label packet (version 1): 04 FF, length, code identifier, 3 zeros, label. */
    static byte[] type3Packet(String label) {
        byte[] l = label.getBytes(StandardCharsets.ISO_8859_1);
        byte[] p = new byte[8 + l.length];
        p[0] = 0x04;
        p[1] = (byte) 0xFF;
        p[2] = (byte) (l.length >> 8);
        p[3] = (byte) l.length;
        p[4] = CODE128_ID;
        System.arraycopy(l, 0, p, 8, l.length);
        return p;
    }

    // ---- the devices -----------------------------------------------------------------------

    /** A line protocol over a child process's standard streams. */
    static class Child implements AutoCloseable {
        final Process process;
        final BufferedReader out;
        final Writer in;

        Child(String... cmd) throws IOException {
            process = new ProcessBuilder(cmd).redirectError(ProcessBuilder.Redirect.INHERIT).start();
            out = new BufferedReader(new InputStreamReader(process.getInputStream(), StandardCharsets.ISO_8859_1));
            in = new OutputStreamWriter(process.getOutputStream(), StandardCharsets.ISO_8859_1);
        }

        String line(String command) throws IOException {
            in.write(command + "\n");
            in.flush();
            String a = out.readLine();
            if (a == null) throw new IOException(command + ": the program ended");
            return a;
        }

        /** The answer after "OK"; an IOException otherwise. */
        String ok(String command) throws IOException {
            String a = line(command);
            if (!a.startsWith("OK")) throw new IOException(command + " -> " + a);
            return a.substring(2).trim();
        }

        @Override
        public void close() throws IOException {
            try {
                in.write("quit\n");
                in.flush();
            } catch (IOException gone) {
                // already ended
            }
            try {
                if (!process.waitFor(10, TimeUnit.SECONDS)) process.destroyForcibly();
            } catch (InterruptedException e) {
                process.destroyForcibly();
                Thread.currentThread().interrupt();
            }
        }
    }

    /** What a scenario does to a scanner, whichever kind it is. */
    interface Device extends AutoCloseable {
        /** Sends one code 128 label; returns the clock (ns) at its last byte, in the guest's clock. */
        long scan(String label) throws IOException;

        /** The device type it plays. */
        int devType();

        /** Sends the first part of a label, then unplugs. */
        void cut(String label) throws IOException;

        void unplug() throws Exception;

        void replug() throws Exception;

        String rx() throws IOException;

        void rxclear() throws IOException;

        @Override
        void close() throws IOException;
    }

    /** A HID-POS scanner of our uhid program. */
    static final class Uhid extends Child implements Device {
        final String serial;
        final int devType;

        Uhid(int devType, String serial) throws IOException {
            super(build + "/bin/uhid-scanner", "--type", String.valueOf(devType), "--serial", serial);
            this.serial = serial;
            this.devType = devType;
            String r = out.readLine();
            if (!"READY".equals(r)) throw new IOException("uhid-scanner did not start: " + r);
        }

        @Override
        public int devType() {
            return devType;
        }

        String plug() throws Exception {
            ok("plug");
            return waitNode(serial, true);
        }

        @Override
        public long scan(String label) throws IOException {
            String a = ok("scan code128 " + label);
            return Long.parseLong(a.substring(a.indexOf("t=") + 2));
        }

        @Override
        public void cut(String label) throws IOException {
            ok("cut code128 " + label + " 1");
        }

        @Override
        public void unplug() throws Exception {
            ok("unplug");
            waitNode(serial, false);
        }

        @Override
        public void replug() throws Exception {
            plug();
        }

        @Override
        public String rx() throws IOException {
            return ok("rx");
        }

        @Override
        public void rxclear() throws IOException {
            ok("rxclear");
        }
    }

    /** The host side, over the guest's second serial port: the scanner behind the FTDI adapter. */
    static final class Host implements Device {
        final InputStream in;
        final OutputStream out;

        Host(String tty) throws IOException {
            in = new FileInputStream(tty);
            out = new FileOutputStream(tty);
        }

        synchronized String ok(String command) throws IOException {
            out.write((command + "\n").getBytes(StandardCharsets.US_ASCII));
            out.flush();
            ByteArrayOutputStream line = new ByteArrayOutputStream();
            for (int c; (c = in.read()) != '\n';) {
                if (c < 0) throw new IOException("control line closed");
                line.write(c);
            }
            String a = line.toString("US-ASCII").trim();
            if (!a.startsWith("OK")) throw new IOException("host: " + command + " -> " + a);
            return a.substring(2).trim();
        }

        @Override
        public int devType() {
            return 3;
        }

        long send(byte[] bytes) throws IOException {
            String a = ok("send " + hex(bytes));
            return Long.parseLong(a.substring(a.indexOf("t=") + 2));
        }

        @Override
        public long scan(String label) throws IOException {
            return send(type3Packet(label));
        }

        @Override
        public void cut(String label) throws IOException {
            byte[] p = type3Packet(label);
            send(Arrays.copyOf(p, p.length / 2));
            ok("unplug");
        }

        @Override
        public void unplug() throws Exception {
            ok("unplug");
            waitFile("/dev/ttyUSB0", false);
        }

        @Override
        public void replug() throws Exception {
            ok("replug");
            waitFile("/dev/ttyUSB0", true);
        }

        @Override
        public String rx() throws IOException {
            return ok("rx");
        }

        @Override
        public void rxclear() throws IOException {
            ok("rxclear");
        }

        @Override
        public void close() {
            // the control line stays for the next scenario
        }
    }

    /** The hidraw node whose uevent carries this serial number, once there (or once gone). */
    static String waitNode(String serial, boolean present) throws Exception {
        long end = System.currentTimeMillis() + WAIT_MS;
        for (;;) {
            String node = findNode(serial);
            if (present && node != null && new File(node).exists()) return node;
            if (!present && node == null) return null;
            if (System.currentTimeMillis() > end) {
                throw new IOException("hidraw node of " + serial + (present ? " did not appear" : " did not go"));
            }
            Thread.sleep(20);
        }
    }

    static String findNode(String serial) throws IOException {
        File[] nodes = new File("/sys/class/hidraw").listFiles();
        if (nodes == null) return null;
        for (File n : nodes) {
            File uevent = new File(n, "device/uevent");
            List<String> lines;
            try {
                lines = Files.readAllLines(uevent.toPath(), StandardCharsets.ISO_8859_1);
            } catch (IOException gone) {
                continue;  // going away
            }
            if (lines.contains("HID_UNIQ=" + serial)) return "/dev/" + n.getName();
        }
        return null;
    }

    static void waitFile(String path, boolean present) throws Exception {
        long end = System.currentTimeMillis() + WAIT_MS;
        while (new File(path).exists() != present) {
            if (System.currentTimeMillis() > end) throw new IOException(path + (present ? " did not appear" : " did not go"));
            Thread.sleep(20);
        }
    }

    // ---- the clients: the Java API and the JavaPOS service --------------------------------

    static final class Got {
        final String label;
        final int type;
        final long ns;

        Got(String label, int type, long ns) {
            this.label = label;
            this.type = type;
            this.ns = ns;
        }
    }

    /** An open, claimed and enabled scanner: the scans and connection states it reports. */
    abstract static class Client implements AutoCloseable {
        final LinkedBlockingQueue<Got> scans = new LinkedBlockingQueue<>();
        final LinkedBlockingQueue<Integer> states = new LinkedBlockingQueue<>();

        @Override
        public abstract void close() throws ScannerException, JposException;
    }

    static final class ApiClient extends Client {
        final ScannerSession session;

        ApiClient(int devType, boolean hid) throws ScannerException {
            this(devType, hid, 0);
        }

        /** hidPort N: the HID channel with the settings HID\\ParamsN (0: the type's own). */
        ApiClient(int devType, boolean hid, int hidPort) throws ScannerException {
            ScannerSession.Builder b = ScannerSession.builder().deviceType(devType);
            session = (hid ? (hidPort > 0 ? b.hid(hidPort) : b.hid()) : b.serial(1)).open();
            session.listen(new ScanListener() {
                @Override
                public void onScan(Scan s) {
                    scans.add(new Got(s.getLabelText(), s.getType(), System.nanoTime()));
                }

                @Override
                public void onStatus(int state) {
                    states.add(state);
                }
            });
        }

        @Override
        public void close() throws ScannerException {
            session.close();
        }
    }

    /** The JavaPOS service through the JavaPOS test harness's control, as jpos.Scanner drives it. */
    static final class PosClient extends Client {
        final FakeControl control = new FakeControl();

        PosClient(int devType, boolean hid) throws JposException {
            this(devType, hid, 0);
        }

        /** channel N: the HID channel with the settings HID\\ParamsN (0: the type's own). */
        PosClient(int devType, boolean hid, int channel) throws JposException {
            FakeEntry e = new FakeEntry("Lane").with("deviceType", devType).with("communication", hid ? "hid" : "serial");
            if (!hid) e.with("port", 1);
            if (channel > 0) e.with("channel", channel);
            control.open("Lane", e, new KolvexServiceFactory());
            BaseService s = control.service();
            control.onData = ev -> {
                try {
                    scans.add(new Got(new String(control.s12.getScanDataLabel(), StandardCharsets.ISO_8859_1),
                            control.s12.getScanDataType(), System.nanoTime()));
                    control.s12.setDataEventEnabled(true);
                } catch (JposException x) {
                    scans.add(new Got("error: " + x, -1, System.nanoTime()));
                }
                return "";
            };
            control.onStatus = ev -> states.add(powerState(ev));
            s.claim(10_000);
            control.s13.setPowerNotify(JposConst.JPOS_PN_ENABLED);
            s.setDeviceEnabled(true);
            control.s12.setDecodeData(true);
            control.s12.setDataEventEnabled(true);
        }

        static int powerState(StatusUpdateEvent e) {
            switch (e.getStatus()) {
                case JposConst.JPOS_SUE_POWER_ONLINE:
                    return ScannerEvents.STATE_ONLINE;
                case JposConst.JPOS_SUE_POWER_OFF_OFFLINE:
                    return ScannerEvents.STATE_OFFLINE;
                default:
                    return 1000 + e.getStatus();  // anything else shows in the failure
            }
        }

        @Override
        public void close() throws JposException {
            control.close();
        }
    }

    static Client client(boolean javapos, int devType, boolean hid) throws Exception {
        return javapos ? new PosClient(devType, hid) : new ApiClient(devType, hid);
    }

    // ---- checks ----------------------------------------------------------------------------

    /**
     * Sends a label and checks that it comes as one scan, whole. A torn label is collected
     * until its pieces add up, so that the next label starts clean.
     */
    static void expectLabel(Device dev, Client c, String label, List<String> problems) throws Exception {
        dev.scan(label);
        // A text scan of fewer than 3 bytes (Code ID letter included) is too short to identify.
        expectArrival(c, label, dev.devType() != 3 && label.length() < 2 ? 0 : CODE128, problems);
    }

    static Got expectArrival(Client c, String label, int type, List<String> problems) throws InterruptedException {
        List<Got> got = new ArrayList<>();
        int bytes = 0;
        while (bytes < label.length()) {
            // The pieces of a torn label come within milliseconds of the first.
            Got g = c.scans.poll(got.isEmpty() ? WAIT_MS : 2000, TimeUnit.MILLISECONDS);
            if (g == null) break;
            got.add(g);
            bytes += g.label.length();
        }
        if (got.size() == 1 && got.get(0).label.equals(label) && got.get(0).type == type) return got.get(0);
        List<String> seen = new ArrayList<>();
        for (Got g : got) seen.add(g.label.length() + " bytes type " + g.type);
        problems.add("label of " + label.length() + " bytes came as " + got.size() + " scan(s)" + (seen.isEmpty() ? "" : " " + seen));
        return null;
    }

    /** The next state reported within the bound, or null. */
    static Integer nextState(Client c) throws InterruptedException {
        return c.states.poll(WAIT_MS, TimeUnit.MILLISECONDS);
    }

    static String stateName(Integer s) {
        if (s == null) return "nothing within " + WAIT_MS / 1000 + " s";
        if (s == ScannerEvents.STATE_ONLINE) return "online";
        if (s == ScannerEvents.STATE_OFFLINE) return "offline";
        return "state " + s;
    }

    /** Waits until the device has received all the expected hex strings, in order. */
    static String waitRx(Device dev, List<String> expected) throws Exception {
        long end = System.currentTimeMillis() + WAIT_MS;
        for (;;) {
            String rx = dev.rx();
            int at = 0;
            boolean all = true;
            for (String e : expected) {
                int i = indexOfAligned(rx, e, at);
                if (i < 0) {
                    all = false;
                    break;
                }
                at = i + e.length();
            }
            if (all || System.currentTimeMillis() > end) return all ? null : rx;
            Thread.sleep(50);
        }
    }

    static int indexOfAligned(String hay, String needle, int from) {
        for (int i = hay.indexOf(needle, from); i >= 0; i = hay.indexOf(needle, i + 1)) {
            if (i % 2 == 0) return i;
        }
        return -1;
    }

    static List<String> setupCommands(int devType) {
        switch (devType) {
            case 1:
                return Collections.singletonList(hex("QDS0307010"));  // Code ID on
            case 2:
                return Collections.singletonList(hex("#99904041;"));  // Code ID on
            default:
                return Arrays.asList(CLAIM, ENABLE);
        }
    }

    static final int[] LENGTHS = {1, 2, 13, 47, 48, 49, 55, 56, 57, 100, 104, 105, 150, 200};

    // ---- scenarios -------------------------------------------------------------------------

    interface Scenario {
        void run() throws Exception;
    }

    /** Labels of 1 to 200 bytes over real hidraw, and the commands the service writes. */
    static void hidType(int devType) throws Exception {
        String pre = "hid_type" + devType;
        try (Uhid dev = new Uhid(devType, "KXT" + devType)) {
            String node = dev.plug();
            try (ApiClient c = new ApiClient(devType, true)) {
                List<String> problems = new ArrayList<>();
                String rx = waitRx(dev, setupCommands(devType));
                if (rx != null) problems.add("expected " + setupCommands(devType) + " in output reports, got " + rx);
                String[] r = dev.ok("reports").split(" ");
                if (!r[1].equals("0")) problems.add(r[1] + " output report(s) not laid out as id 4, length 1 to 56");
                result(pre + "_commands", problems, r[0] + " output reports on " + node);

                problems = new ArrayList<>();
                for (int i = 0; i < LENGTHS.length; i++) expectLabel(dev, c, label(LENGTHS[i], i), problems);
                result(pre + "_labels", problems, LENGTHS.length + " labels of 1 to 200 bytes, reports 1 ms apart");
            }
        }
    }

    /**
     * Unplug in the middle of a label and replug: offline and online reported, the scanner set
     * up again, labels after the replug whole.
     */
    static void replug(String name, boolean javapos, boolean hid) throws Exception {
        Device dev = hid ? new Uhid(3, "KXR1") : host;
        try {
            if (hid) ((Uhid) dev).plug();
            try (Client c = client(javapos, 3, hid)) {
                List<String> status = new ArrayList<>(), setup = new ArrayList<>(), labels = new ArrayList<>();
                if (javapos) {
                    Integer first = nextState(c);  // the state at enabling
                    if (first == null || first != ScannerEvents.STATE_ONLINE) status.add("at enabling: " + stateName(first));
                }
                expectLabel(dev, c, label(30, 1), labels);
                dev.cut(label(120, 2));
                if (!hid) waitFile("/dev/ttyUSB0", false);
                else waitNode("KXR1", false);
                Integer s = nextState(c);
                if (s == null || s != ScannerEvents.STATE_OFFLINE) status.add("after the unplug: " + stateName(s) + ", not offline");
                c.scans.clear();  // what came of the cut label is not judged here
                dev.rxclear();
                dev.replug();
                s = nextState(c);
                if (s == null || s != ScannerEvents.STATE_ONLINE) status.add("after the replug: " + stateName(s) + ", not online");
                String rx = waitRx(dev, Arrays.asList(CLAIM, ENABLE));
                if (rx != null) setup.add("after the replug the scanner got " + (rx.isEmpty() ? "nothing" : rx) + ", not claim and enable");
                for (int i = 0; i < 3; i++) expectLabel(dev, c, label(40 + i * 30, 10 + i), labels);
                String api = javapos ? "JavaPOS StatusUpdateEvent" : "ScanListener.onStatus";
                result(name + "_status", status, api + ": offline, online");
                result(name + "_setup", setup, "claim and enable sent again");
                result(name + "_labels", labels, "3 labels after the replug");
            }
        } finally {
            dev.close();
            if (!hid && !new File("/dev/ttyUSB0").exists()) host.replug();
        }
    }

    /** Replug while another scanner holds the old node: the same scanner is followed, the other never taken. */
    static void nodeChange() throws Exception {
        try (Uhid mine = new Uhid(3, "KXMINE"); Uhid other = new Uhid(3, "KXOTHER")) {
            String before = mine.plug();
            try (ApiClient c = new ApiClient(3, true)) {
                List<String> follow = new ArrayList<>(), never = new ArrayList<>();
                expectLabel(mine, c, label(20, 3), follow);
                mine.unplug();
                Integer s = nextState(c);
                if (s == null || s != ScannerEvents.STATE_OFFLINE) follow.add("after the unplug: " + stateName(s));
                String otherNode = other.plug();
                if (!otherNode.equals(before)) follow.add("the other scanner got " + otherNode + ", not the old " + before);
                other.scan(label(25, 4));  // must never arrive
                String after = mine.plug();
                if (after.equals(before)) follow.add("the node did not change (" + after + ")");
                s = nextState(c);
                if (s == null || s != ScannerEvents.STATE_ONLINE) follow.add("after the replug on " + after + ": " + stateName(s));
                other.scan(label(25, 5));  // nor this
                expectLabel(mine, c, label(33, 6), follow);
                // The other scanner's labels were sent before ours: had they been taken, they came first.
                Got g;
                while ((g = c.scans.poll(500, TimeUnit.MILLISECONDS)) != null) never.add("a scan of " + g.label.length() + " bytes from elsewhere");
                result("hid_node_change_follow", follow, before + " -> " + after + ", the other scanner on " + otherNode);
                result("hid_node_change_other_serial", never, "nothing taken from the other serial number");
            }
        }
    }

    /** A user without access to the node: the doctor and a JVM say which node and what the OS said. */
    static void noAccess() throws Exception {
        try (Uhid dev = new Uhid(3, "KXACC")) {
            String node = dev.plug();
            List<String> doctor = new ArrayList<>();
            Run d = Run.of(asUser(build + "/bin/kolvex-doctor", "open", "HID", "-"));
            if (d.code != 4) doctor.add("exit code " + d.code + ", not 4");
            if (!d.out.contains(node) || !d.out.contains("Permission denied")) {
                doctor.add("the reason does not name " + node + " and \"Permission denied\": " + d.out.trim());
            }
            result("hid_no_access_doctor", doctor, firstLine(d.out, node));

            List<String> jvm = new ArrayList<>();
            String java = System.getProperty("java.home") + "/bin/java";
            Run j = Run.of(asUser(java, "-Djava.library.path=" + build + "/lib", "-cp", System.getProperty("java.class.path"),
                    KernelLane.class.getName(), build, "-", "probe-hid"));
            if (!j.out.contains("REFUSED") || !j.out.contains(node) || !j.out.contains("Permission denied")) {
                jvm.add("the reason does not name " + node + " and \"Permission denied\": " + j.out.trim());
            }
            result("hid_no_access_jvm", jvm, firstLine(j.out, node));
        }
    }

    static String firstLine(String text, String containing) {
        for (String l : text.split("\n")) {
            if (l.contains(containing)) return l.trim();
        }
        return "";
    }

    static String[] asUser(String... cmd) {
        List<String> l = new ArrayList<>(Arrays.asList("setpriv", "--reuid=1000", "--regid=1000", "--clear-groups"));
        l.addAll(Arrays.asList(cmd));
        return l.toArray(new String[0]);
    }

    /** A program run to its end: exit code and its output (both streams). */
    static final class Run {
        int code;
        String out;

        static Run of(String... cmd) throws Exception {
            ProcessBuilder pb = new ProcessBuilder(cmd).redirectErrorStream(true);
            pb.environment().put("HOME", "/tmp");
            Process p = pb.start();
            Run r = new Run();
            byte[] b = p.getInputStream().readAllBytes();
            if (!p.waitFor(60, TimeUnit.SECONDS)) p.destroyForcibly();
            r.code = p.exitValue();
            r.out = new String(b, StandardCharsets.UTF_8);
            return r;
        }
    }

    /** Run as another user: opens the HID scanner and prints why it cannot. */
    static void probeHid() {
        try (ScannerSession s = ScannerSession.builder().deviceType(3).hid().open()) {
            System.out.println("OPENED, state " + s.connectionState());
        } catch (ScannerException e) {
            System.out.println("REFUSED " + e.getMessage());
        }
    }

    static void serialLabels() throws Exception {
        try (ApiClient c = new ApiClient(3, false)) {
            List<String> problems = new ArrayList<>();
            for (int i = 0; i < LENGTHS.length; i++) expectLabel(host, c, label(LENGTHS[i], i), problems);
            result("serial_labels", problems, LENGTHS.length + " labels of 1 to 200 bytes at 9600 baud through ftdi_sio");
        }
    }

    static void serialPortInUse() throws Exception {
        try (ApiClient c = new ApiClient(3, false)) {
            List<String> problems = new ArrayList<>();
            Run d = Run.of(build + "/bin/kolvex-doctor", "open", "COM", "com=1;baud=9600");
            if (d.code != 4) problems.add("the second process: exit code " + d.code + ", not 4");
            if (!d.out.contains("port in use")) problems.add("no \"port in use\" in: " + d.out.trim());
            if (c.session.connectionState() != ScannerEvents.STATE_ONLINE) problems.add("the first process lost its port");
            result("serial_port_in_use", problems, firstLine(d.out, "port in use"));
        }
    }

    /** While the adapter is gone: a write fails at once, tvx_close returns promptly. */
    static void serialGone() throws Exception {
        try (Child probe = new Child(build + "/bin/tvx-probe", "COM", "com=1;baud=9600")) {
            String opened = probe.out.readLine();
            if (!"OPEN".equals(opened)) throw new IOException("tvx-probe: " + opened);
            List<String> write = new ArrayList<>(), close = new ArrayList<>();
            String[] w = probe.ok("write " + CLAIM).split(" ");
            if (!w[0].equals("9")) write.add("a write with the adapter there gave " + w[0]);
            host.unplug();
            w = probe.ok("write " + CLAIM).split(" ");
            double writeMs = Double.parseDouble(w[1].substring(3));
            if (Integer.parseInt(w[0]) >= 0) write.add("the write while gone gave " + w[0]);
            if (writeMs > 500) write.add("the write while gone took " + writeMs + " ms");
            result("serial_gone_write", write, "failed with " + w[0] + " after " + writeMs + " ms");
            String[] cl = probe.ok("close").split(" ");
            double closeMs = Double.parseDouble(cl[1].substring(3));
            if (closeMs > 2000) close.add("tvx_close took " + closeMs + " ms");
            result("serial_gone_close", close, "returned " + cl[0] + " after " + closeMs + " ms");
        } finally {
            if (!new File("/dev/ttyUSB0").exists()) host.replug();
        }
    }

    // ---- two scanners in one process -------------------------------------------------------

    /** Sends one label of a scanner; returns when its last byte is out. */
    interface Sender {
        void send(String label) throws Exception;
    }

    /**
     * One scanner's labels in a thread of their own, against its own session: at most `ahead`
     * labels sent and not yet arrived. What arrives is kept in order, to be compared with what
     * was sent once the stream ends.
     */
    static final class Stream extends Thread {
        final String what;
        final Client c;
        final Sender sender;
        final int ahead;
        final List<String> labels = new ArrayList<>();
        final List<String> sent = Collections.synchronizedList(new ArrayList<>());
        final List<Long> sentNs = Collections.synchronizedList(new ArrayList<>());  // when each send began
        final List<Got> got = new ArrayList<>();
        final List<String> problems = Collections.synchronizedList(new ArrayList<>());
        final CountDownLatch midway = new CountDownLatch(1);
        CountDownLatch hold;  // when set, the stream waits for it at label `holdAt`
        int holdAt = -1;

        Stream(String what, Client c, Sender sender, int ahead, int[] lengths, int seed) {
            super(what);
            this.what = what;
            this.c = c;
            this.sender = sender;
            this.ahead = ahead;
            for (int i = 0; i < lengths.length; i++) labels.add(label(lengths[i], seed + i));
        }

        /** Takes what arrived until `count` scans are in, or nothing comes within the bound. */
        boolean await(int count) throws InterruptedException {
            while (got.size() < count) {
                Got g = c.scans.poll(WAIT_MS, TimeUnit.MILLISECONDS);
                if (g == null) return false;
                got.add(g);
            }
            return true;
        }

        @Override
        public void run() {
            try {
                for (int i = 0; i < labels.size(); i++) {
                    if (i == labels.size() / 2) midway.countDown();
                    if (i == holdAt && !hold.await(WAIT_MS * 4, TimeUnit.MILLISECONDS)) problems.add("the other session's close did not end");
                    if (!await(i - ahead + 1)) {
                        problems.add("after " + got.size() + " of " + labels.size() + " labels nothing arrived within " + WAIT_MS / 1000 + " s");
                        return;
                    }
                    sentNs.add(System.nanoTime());
                    sender.send(labels.get(i));
                    sent.add(labels.get(i));
                }
                await(sent.size());
            } catch (Exception e) {
                problems.add(e.toString());
            } finally {
                midway.countDown();
            }
        }

        /** After the stream: what arrived is what was sent, each label whole, once, in order, none of `other`'s. */
        List<String> judge(Stream other) throws InterruptedException {
            List<String> out = new ArrayList<>();
            Got extra;
            while ((extra = c.scans.poll(500, TimeUnit.MILLISECONDS)) != null) got.add(extra);
            for (String p : problems) out.add(what + ": " + p);
            for (int i = 0; i < Math.max(got.size(), sent.size()); i++) {
                Got g = i < got.size() ? got.get(i) : null;
                String want = i < sent.size() ? sent.get(i) : null;
                if (g != null && want != null && g.label.equals(want) && g.type == CODE128) continue;
                String seen = g == null ? "nothing" : g.label.length() + " bytes type " + g.type
                        + (other.sent.contains(g.label) ? " (a label of the " + other.what + " scanner)"
                        : sent.contains(g.label) ? " (label " + sent.indexOf(g.label) + " of " + what + ")" : "");
                out.add(what + ": scan " + i + " is " + seen + (want == null ? ", none was sent" : ", not label " + i + " of " + want.length() + " bytes"));
                break;  // the first difference says it; the rest follow from it
            }
            return out;
        }
    }

    // Lengths of 3 and more: shorter type 2 texts are too short to identify as code 128.
    static final int[] HID_STREAM = {200, 13, 56, 57, 150, 104, 31, 180, 3, 120, 77, 200};
    static final int[] SERIAL_STREAM = {150, 20, 200, 47, 99, 8, 176, 64};

    /** The serial scanner as device type 2: its Code ID letter and the text, in one burst at 9600 baud. */
    static void serialType2(String label) throws IOException {
        host.send(("j" + label).getBytes(StandardCharsets.ISO_8859_1));
    }

    /**
     * Streams of the HID scanner (type 3, up to 3 labels ahead, each several reports) and the
     * serial scanner (type 2, where each burst is one scan, so a label waits for the one before)
     * on two sessions of one process at the same time.
     */
    static Stream[] streams(Uhid hidDev, ApiClient hid, ApiClient serial) {
        return new Stream[] {new Stream("HID", hid, hidDev::scan, 3, HID_STREAM, 100),
                new Stream("serial", serial, KernelLane::serialType2, 1, SERIAL_STREAM, 200)};
    }

    static void twoAtOnce() throws Exception {
        try (Uhid dev = new Uhid(3, "KXTWO")) {
            String node = dev.plug();
            try (ApiClient hid = new ApiClient(3, true); ApiClient serial = new ApiClient(2, false)) {
                Stream[] s = streams(dev, hid, serial);
                for (Stream x : s) x.start();
                for (Stream x : s) x.join();
                List<String> problems = new ArrayList<>(s[0].judge(s[1]));
                problems.addAll(s[1].judge(s[0]));
                // Interleaved: HID labels went out between the serial scanner's first and last.
                int between = 0;
                if (!s[1].sentNs.isEmpty()) {
                    long from = s[1].sentNs.get(0), to = s[1].sentNs.get(s[1].sentNs.size() - 1);
                    for (long t : s[0].sentNs) between += t > from && t < to ? 1 : 0;
                }
                if (between < 2) problems.add("the streams did not interleave: " + between + " HID label(s) among the serial ones");
                result("two_scanners_at_once", problems, s[0].sent.size() + " HID labels on " + node + " and " + s[1].sent.size()
                        + " serial labels on /dev/ttyUSB0, " + between + " HID ones sent among the serial ones; each whole, once, in"
                        + " order, on its own session");
            }
        }
    }

    /**
     * Two HID scanners at once, each selected by its serial number (HID\\Params1 and Params2 of
     * the lane's registry): one through ScannerSession's hid(1) as device type 3, the other
     * through the JavaPOS service's channel 2 as device type 2. Each label reaches its own
     * client only, whole, once, in order. (Device type 2 frames by the report gap: its next label
     * goes out once the one before has arrived.)
     */
    static void twoHid() throws Exception {
        try (Uhid counter = new Uhid(3, "KXLANE1"); Uhid handheld = new Uhid(2, "KXLANE2")) {
            String n1 = counter.plug(), n2 = handheld.plug();
            try (ApiClient api = new ApiClient(3, true, 1); PosClient pos = new PosClient(2, true, 2)) {
                Stream[] s = {new Stream("counter", api, counter::scan, 3, HID_STREAM, 400),
                        new Stream("handheld", pos, handheld::scan, 1, HID_STREAM, 500)};
                for (Stream x : s) x.start();
                for (Stream x : s) x.join();
                List<String> problems = new ArrayList<>(s[0].judge(s[1]));
                problems.addAll(s[1].judge(s[0]));
                result("two_hid_scanners", problems, s[0].sent.size() + " labels on " + n1 + " (serial KXLANE1, ScannerSession"
                        + " hid(1)) and " + s[1].sent.size() + " on " + n2 + " (KXLANE2, JavaPOS channel 2); each whole, once,"
                        + " in order, on its own client");
            }
        }
    }

    /**
     * One session closed while the other streams: the other loses nothing, and what the closed
     * one's scanner sends afterwards reaches nobody.
     */
    static void twoCloseOne(boolean closeHid) throws Exception {
        String name = "two_scanners_close_" + (closeHid ? "hid" : "serial");
        try (Uhid dev = new Uhid(3, "KXCLOSE")) {
            dev.plug();
            try (ApiClient hid = new ApiClient(3, true); ApiClient serial = new ApiClient(2, false)) {
                ApiClient gone = closeHid ? hid : serial;
                Stream[] s = streams(dev, hid, serial);
                Stream closing = closeHid ? s[0] : s[1], keeping = closeHid ? s[1] : s[0];
                // Half the closing scanner's labels; the kept one waits for the close before its last ones.
                closing.labels.subList(closing.labels.size() / 2, closing.labels.size()).clear();
                keeping.hold = new CountDownLatch(1);
                keeping.holdAt = keeping.labels.size() - 3;
                for (Stream x : s) x.start();
                closing.join();
                keeping.midway.await();
                List<String> problems = new ArrayList<>(closing.judge(keeping));
                int at = keeping.sent.size();
                gone.close();
                keeping.hold.countDown();
                // The closed session's scanner goes on: the kept session must not see it.
                if (closeHid) dev.scan(label(90, 300));
                else serialType2(label(90, 300));
                keeping.join();
                problems.addAll(keeping.judge(closing));
                Got late = gone.scans.poll(500, TimeUnit.MILLISECONDS);
                if (late != null) problems.add("the closed session still got a scan of " + late.label.length() + " bytes");
                result(name, problems, "closed with " + at + " of the " + keeping.what + " scanner's " + keeping.labels.size()
                        + " labels sent; its session lost nothing, the closed one got nothing more");
            }  // closing a session twice does nothing
        }
    }

    // ---- benchmarks ------------------------------------------------------------------------

    static String figures(List<Double> ms) {
        Collections.sort(ms);
        if (ms.isEmpty()) return "no samples";
        return String.format("n=%d median %.2f ms, p90 %.2f ms, max %.2f ms", ms.size(), ms.get(ms.size() / 2),
                ms.get(ms.size() * 9 / 10), ms.get(ms.size() - 1));
    }

    static void bench() throws Exception {
        try (Uhid dev = new Uhid(3, "KXBENCH")) {
            dev.plug();
            try (ApiClient c = new ApiClient(3, true)) {
                List<Double> ms = new ArrayList<>();
                List<String> problems = new ArrayList<>();
                for (int i = 0; i < 60; i++) {
                    long t = dev.scan(label(20, i));
                    Got g = expectArrival(c, label(20, i), CODE128, problems);
                    if (g != null) ms.add((g.ns - t) / 1e6);
                }
                System.out.println("BENCH hid report to ScanListener.onScan (last input report written to /dev/uhid -> listener): "
                        + figures(ms) + (problems.isEmpty() ? "" : "; " + problems.size() + " labels lost or torn"));
            }
        }
        try (ApiClient c = new ApiClient(3, false)) {
            // Our clock against the host's: the exchange with the smallest round trip.
            long bestRtt = Long.MAX_VALUE, offset = 0;
            for (int i = 0; i < 20; i++) {
                long t0 = System.nanoTime();
                long h = Long.parseLong(host.ok("clock"));
                long t1 = System.nanoTime();
                if (t1 - t0 < bestRtt) {
                    bestRtt = t1 - t0;
                    offset = h - (t0 + t1) / 2;
                }
            }
            List<Double> ms = new ArrayList<>();
            List<String> problems = new ArrayList<>();
            for (int i = 0; i < 40; i++) {
                long hostLast = host.scan(label(20, i));
                Got g = expectArrival(c, label(20, i), CODE128, problems);
                if (g != null) ms.add((g.ns - (hostLast - offset)) / 1e6);
            }
            System.out.println("BENCH serial last byte to ScanListener.onScan (host writes the last byte into the adapter's socket"
                    + " -> listener, the 37 ms frame gap included): " + figures(ms) + String.format(", clock uncertainty +-%.2f ms",
                    bestRtt / 2e6) + (problems.isEmpty() ? "" : "; " + problems.size() + " labels lost or torn"));
        }
        System.out.println("NOTE figures under QEMU software emulation (TCG), several times slower than hardware: informative only");
    }

    // ---- main --------------------------------------------------------------------------------

    static Map<String, Scenario> scenarios() {
        Map<String, Scenario> m = new LinkedHashMap<>();
        m.put("hid_type1", () -> hidType(1));
        m.put("hid_type2", () -> hidType(2));
        m.put("hid_type3", () -> hidType(3));
        m.put("hid_replug_api", () -> replug("hid_replug_api", false, true));
        m.put("hid_replug_javapos", () -> replug("hid_replug_javapos", true, true));
        m.put("hid_node_change", KernelLane::nodeChange);
        m.put("hid_no_access", KernelLane::noAccess);
        m.put("serial_labels", KernelLane::serialLabels);
        m.put("serial_port_in_use", KernelLane::serialPortInUse);
        m.put("serial_replug_api", () -> replug("serial_replug_api", false, false));
        m.put("serial_replug_javapos", () -> replug("serial_replug_javapos", true, false));
        m.put("serial_gone", KernelLane::serialGone);
        m.put("two_scanners_at_once", KernelLane::twoAtOnce);
        m.put("two_hid_scanners", KernelLane::twoHid);
        m.put("two_scanners_close_one", () -> {
            twoCloseOne(true);
            twoCloseOne(false);  // last: its label after the close may still wait in the adapter
        });
        return m;
    }

    static boolean selected(String name, List<String> wanted) {
        if (wanted.isEmpty()) return true;
        for (String w : wanted) {
            if (name.startsWith(w) || w.startsWith(name)) return true;
        }
        return false;
    }

    public static void main(String[] args) throws Exception {
        build = args[0];
        controlTty = args[1];
        String mode = args[2];
        if (mode.equals("probe-hid")) {
            probeHid();
            return;
        }
        host = new Host(controlTty);
        if (mode.equals("bench")) {
            bench();
            return;
        }
        List<String> wanted = Arrays.asList(args).subList(3, args.length);
        List<String> names = new ArrayList<>();
        for (String n : scenarios().keySet()) {
            if (selected(n, wanted)) names.add(n);
        }
        if (names.isEmpty()) {
            System.out.println("FAIL lane: no scenario is named " + wanted + "; there are " + scenarios().keySet());
            return;
        }
        for (int i = 0; i < names.size(); i++) {
            String name = names.get(i);
            Scenario sc = scenarios().get(name);
            Throwable[] thrown = new Throwable[1];
            Thread t = new Thread(() -> {
                try {
                    sc.run();
                } catch (Throwable e) {
                    thrown[0] = e;
                }
            }, name);
            t.start();
            t.join(150_000);
            if (t.isAlive()) {
                // A scenario that hangs leaves the process in an unknown state: the rest cannot run.
                for (StackTraceElement e : t.getStackTrace()) System.err.println("  at " + e);
                System.out.println("FAIL " + name + ": did not end within 150 s (stack in java.err)");
                for (String rest : names.subList(i + 1, names.size())) System.out.println("FAIL " + rest + ": not run");
                System.out.flush();
                Runtime.getRuntime().halt(1);
            }
            if (thrown[0] != null) {
                thrown[0].printStackTrace();
                result(name, Collections.singletonList(thrown[0].toString()), "");
            }
        }
        System.out.flush();
        Runtime.getRuntime().halt(0);  // threads of a scanner left open do not hold the lane
    }
}
