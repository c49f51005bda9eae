package com.jpos.scanner;

import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.nio.ByteBuffer;
import java.nio.channels.FileChannel;
import java.nio.channels.FileLock;
import java.nio.channels.OverlappingFileLockException;
import java.nio.charset.StandardCharsets;
import java.nio.file.AccessDeniedException;
import java.nio.file.AtomicMoveNotSupportedException;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.FileSystemException;
import java.nio.file.FileSystems;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.NoSuchFileException;
import java.nio.file.NotDirectoryException;
import java.nio.file.OpenOption;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.BasicFileAttributes;
import java.nio.file.attribute.PosixFileAttributes;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.PosixFilePermissions;
import java.nio.file.attribute.UserPrincipal;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashSet;
import java.util.List;
import java.util.Locale;
import java.util.Set;

/**
 * Loads the native library behind {@link Kolvex}.
 *
 * <p>A library named Kolvex on {@code java.library.path} always wins. When there is none, the
 * set of libraries for the running JVM (Kolvex, Tavrix, Vantrel) is taken from the class path
 * (kolvex-natives.jar, under {@code com/jpos/scanner/natives/VERSION/PLATFORM/}), copied into a
 * per-user cache folder and loaded from there:
 *
 * <ul>
 *   <li>PLATFORM is {@code linux-x86_64}, {@code windows-x86} (a 32-bit JVM) or
 *       {@code windows-x86_64}, from {@code os.name}, {@code os.arch} and
 *       {@code sun.arch.data.model};
 *   <li>the cache folder is {@code ~/.cache/kolvex/natives/VERSION/PLATFORM} on Linux and
 *       {@code %LOCALAPPDATA%\Kolvex\natives\VERSION\PLATFORM} on Windows, or
 *       {@code kolvex.natives.cache/VERSION/PLATFORM} when that system property is set;
 *   <li>each file is checked against the SHA-256 listed in the jar and copied again when it
 *       differs; copies go to a temporary file that is renamed into place, under a lock file,
 *       so JVMs starting at the same time neither see half-written libraries nor undo each
 *       other's work. The lock is waited for {@value #LOCK_WAIT_MS} ms at most;
 *   <li>the cache folder must be one that only this user (or root) can change, and every
 *       folder above it too unless it has the sticky bit: another user's folder, or one that
 *       others can write, is refused with the reason. Folders the loader creates are 0700;
 *   <li>a cache that already holds every file with its listed sum is used without writing
 *       anything, so it may be read-only.
 * </ul>
 *
 * Tavrix is loaded by its full path before Kolvex: on Windows the JVM's LoadLibrary does not
 * look for a DLL's dependencies in that DLL's folder, but it uses a module of the same name
 * that is already loaded. Tavrix in turn loads Vantrel from its own folder.
 */
public final class KolvexLoader {
    /** Where the natives of every version and platform live in the jar. */
    public static final String RESOURCE_ROOT = "com/jpos/scanner/natives";

    /** The list of a platform's files: one line "SHA-256 file-name" per library. */
    public static final String LIST_NAME = "natives.list";

    /** How long a start waits for another process's hold on the cache's lock file. */
    static final long LOCK_WAIT_MS = 10_000;
    private static final long LOCK_POLL_MS = 50;

    private static final String LIBRARY = "Kolvex";
    private static final String FRAMEWORK = "Tavrix";

    private static String source;  // guarded by KolvexLoader.class

    private KolvexLoader() {}

    /**
     * Loads the library once per class loader. Throws UnsatisfiedLinkError, naming what was
     * tried, when neither java.library.path nor the class path offers a usable set. A call
     * after a failure tries again (the disk may have room now, the lock may be free), so one
     * failed start does not disable the scanner until the JVM restarts.
     */
    public static synchronized void load() {
        if (source != null) return;
        try {
            System.loadLibrary(LIBRARY);
            source = "java.library.path";
            return;
        } catch (UnsatisfiedLinkError e) {
            // A library that is there but does not load is the caller's explicit choice:
            // report its failure rather than quietly using another copy.
            if (onLibraryPath(System.mapLibraryName(LIBRARY))) throw e;
            try {
                source = loadBundled();
            } catch (IOException | RuntimeException | UnsatisfiedLinkError bundled) {
                UnsatisfiedLinkError err = new UnsatisfiedLinkError(e.getMessage()
                        + "; and the bundled natives could not be used: " + bundled.getMessage());
                err.initCause(bundled);
                throw err;
            }
        }
    }

    /** Loads the library if it can; a failure is left for {@link #load()} to report. */
    static void tryLoad() {
        try {
            load();
        } catch (UnsatisfiedLinkError later) {
            // Reported, with its reason, by the next load() (a new Kolvex or KolvexEvents).
        }
    }

    /**
     * Where the library came from: "java.library.path", or the cache folder that the bundled
     * natives were loaded from; null before {@link #load()}.
     */
    public static synchronized String source() {
        return source;
    }

    /** The platform folder name for this JVM, or null when no natives exist for it. */
    public static String platform() {
        return platform(System.getProperty("os.name", ""), System.getProperty("os.arch", ""),
                System.getProperty("sun.arch.data.model", ""));
    }

    /** The platform folder name for the given system properties, or null. */
    public static String platform(String osName, String osArch, String dataModel) {
        String os = osName.toLowerCase(Locale.ROOT);
        String arch = osArch.toLowerCase(Locale.ROOT);
        boolean x86 = arch.equals("x86") || arch.equals("i386") || arch.equals("i486")
                || arch.equals("i586") || arch.equals("i686");
        boolean x64 = arch.equals("amd64") || arch.equals("x86_64");
        // A 32-bit JVM reports its own width in sun.arch.data.model.
        if (x64 && dataModel.equals("32")) {
            x64 = false;
            x86 = true;
        }
        if (os.startsWith("windows")) {
            if (x64) return "windows-x86_64";
            if (x86) return "windows-x86";
        } else if (os.startsWith("linux") && x64) {
            return "linux-x86_64";
        }
        return null;
    }

    /** The version of the natives this jar was built with. */
    public static String version() {
        return KolvexBuild.VERSION;
    }

    private static boolean onLibraryPath(String fileName) {
        String path = System.getProperty("java.library.path", "");
        for (String dir : path.split(File.pathSeparator)) {
            if (!dir.isEmpty() && new File(dir, fileName).isFile()) return true;
        }
        return false;
    }

    private static String loadBundled() throws IOException {
        String platform = platform();
        if (platform == null) {
            throw new IOException("no bundled natives for os.name=" + System.getProperty("os.name")
                    + " os.arch=" + System.getProperty("os.arch") + " sun.arch.data.model="
                    + System.getProperty("sun.arch.data.model"));
        }
        String prefix = RESOURCE_ROOT + "/" + version() + "/" + platform + "/";
        List<String[]> files = readList(prefix);
        Path dir = cacheBase().toPath().resolve(version()).resolve(platform);
        Path real = prepare(prefix, files, dir);
        System.load(real.resolve(System.mapLibraryName(FRAMEWORK)).toString());
        System.load(real.resolve(System.mapLibraryName(LIBRARY)).toString());
        return real.toString();
    }

    static File cacheBase() throws IOException {
        String explicit = System.getProperty("kolvex.natives.cache");
        if (explicit != null && !explicit.isEmpty()) return new File(explicit);
        String home = System.getProperty("user.home");
        boolean windows = System.getProperty("os.name", "").toLowerCase(Locale.ROOT)
                .startsWith("windows");
        if (windows) {
            String local = System.getenv("LOCALAPPDATA");
            File base = local != null && !local.isEmpty() ? new File(local)
                    : new File(home, "AppData" + File.separator + "Local");
            return new File(base, "Kolvex" + File.separator + "natives");
        }
        if (home == null || home.isEmpty()) throw new IOException("user.home is not set");
        return new File(home, ".cache" + File.separator + "kolvex" + File.separator + "natives");
    }

    /** The platform's list: pairs of {sha256, file name}, in the jar's order. */
    private static List<String[]> readList(String prefix) throws IOException {
        byte[] bytes;
        try (InputStream in = resource(prefix + LIST_NAME)) {
            bytes = readAll(in);
        }
        List<String[]> files = new ArrayList<>();
        for (String line : new String(bytes, StandardCharsets.UTF_8).split("\n")) {
            line = line.trim();
            if (line.isEmpty()) continue;
            String[] parts = line.split("\\s+", 2);
            if (parts.length != 2 || parts[0].length() != 64 || parts[1].contains("/")
                    || parts[1].contains("\\") || parts[1].startsWith(".")) {
                throw new IOException("malformed line in " + prefix + LIST_NAME + ": " + line);
            }
            files.add(parts);
        }
        if (files.isEmpty()) throw new IOException(prefix + LIST_NAME + " lists no files");
        return files;
    }

    private static InputStream resource(String name) throws IOException {
        InputStream in = KolvexLoader.class.getResourceAsStream("/" + name);
        if (in == null) {
            throw new IOException(name + " is not on the class path (add kolvex-natives.jar"
                    + " of version " + version() + ", or the library folder to"
                    + " java.library.path)");
        }
        return in;
    }

    /**
     * Makes the cache folder hold the jar's files and returns its real path, every file of it
     * checked. A folder that is complete already is used as it is, without writing anything
     * (it may be read-only). Otherwise the folder is created (0700), locked, and the missing
     * or differing files are copied in.
     *
     * <p>Why checking and then loading by path is safe here: the folder must be one only this
     * user (or root) can change, and so must every folder above it, unless that one has the
     * sticky bit (as /tmp), which keeps others from renaming or removing our entries. So
     * between the check and the load nobody but this user and root can replace or alter a
     * file, and those two could as well alter the jar. Loading a private copy instead would
     * need a copy per start, and on Windows a copy that cannot be deleted while loaded.
     */
    private static Path prepare(String prefix, List<String[]> files, Path dir) throws IOException {
        if (Files.isDirectory(dir)) {
            Path real = realPath(dir);
            checkFolder(real);
            if (complete(real, files)) return real;
        }
        createPrivate(dir);
        Path real = realPath(dir);
        checkFolder(real);
        Path lockPath = real.resolve(".lock");
        try (FileChannel channel = openLockFile(lockPath); FileLock lock = lockWithin(channel, lockPath)) {
            if (!lock.isValid()) throw new IOException("lost the lock on " + lockPath);
            for (String[] f : files) {
                Path target = real.resolve(f[1]);
                if (!matches(target, f[0])) copyInto(prefix + f[1], f[0], target);
            }
            verifyAll(real, files);
        }
        return real;
    }

    /** Whether every listed file is there with its sum; a file that is not safe throws. */
    private static boolean complete(Path real, List<String[]> files) throws IOException {
        for (String[] f : files) {
            if (!matches(real.resolve(f[1]), f[0])) return false;
        }
        return true;
    }

    private static void verifyAll(Path real, List<String[]> files) throws IOException {
        for (String[] f : files) {
            Path p = real.resolve(f[1]);
            if (!matches(p, f[0])) {
                throw new IOException(p + " does not match the SHA-256 listed in the jar after"
                        + " it was copied");
            }
        }
    }

    private static Path realPath(Path dir) throws IOException {
        try {
            return dir.toRealPath();
        } catch (IOException e) {
            throw new IOException("cannot resolve the natives cache folder " + dir + ": " + osError(e), e);
        }
    }

    private static boolean posix() {
        return FileSystems.getDefault().supportedFileAttributeViews().contains("posix");
    }

    /** Creates each missing folder of dir as 0700 (where the file system has POSIX modes). */
    private static void createPrivate(Path dir) throws IOException {
        Path abs = dir.toAbsolutePath();
        List<Path> missing = new ArrayList<>();
        for (Path p = abs; p != null && !Files.isDirectory(p); p = p.getParent()) missing.add(0, p);
        for (Path p : missing) {
            try {
                if (posix()) {
                    Files.createDirectory(p, PosixFilePermissions.asFileAttribute(
                            PosixFilePermissions.fromString("rwx------")));
                } else {
                    Files.createDirectory(p);
                }
            } catch (FileAlreadyExistsException raced) {
                // Another JVM made it meanwhile: it is checked like any existing folder.
            } catch (IOException e) {
                throw new IOException("cannot create the natives cache folder " + p + ": " + osError(e), e);
            }
        }
    }

    /**
     * The folder (a real path) must be one only this user or root can change: owned by one of
     * them and writable by no one else; each folder above it owned by one of them too, and
     * writable by others only with the sticky bit. Refused otherwise, with the reason.
     */
    static void checkFolder(Path real) throws IOException {
        if (!posix()) return;  // Windows: the profile's folders carry the user's own ACLs
        UserPrincipal me = currentUser();
        for (Path p = real; p != null; p = p.getParent()) {
            PosixFileAttributes a = Files.readAttributes(p, PosixFileAttributes.class,
                    LinkOption.NOFOLLOW_LINKS);
            String owner = checkOwner(p, a, me);
            Set<PosixFilePermission> perm = a.permissions();
            boolean othersWrite = perm.contains(PosixFilePermission.GROUP_WRITE)
                    || perm.contains(PosixFilePermission.OTHERS_WRITE);
            if (!othersWrite) continue;
            if (p.equals(real)) {
                throw unsafe(real, p + " (owner " + owner + ", mode "
                        + PosixFilePermissions.toString(perm) + ") can be written by other users");
            }
            if (!sticky(p)) {
                throw unsafe(real, p + " (owner " + owner + ", mode "
                        + PosixFilePermissions.toString(perm) + ") can be written by other users"
                        + " and has no sticky bit, so they could replace what lies below it");
            }
        }
    }

    private static IOException unsafe(Path real, String why) {
        return new IOException("refusing the natives cache folder " + real + ": " + why
                + "; use a folder that only this user (" + System.getProperty("user.name")
                + ") can write (kolvex.natives.cache)");
    }

    // The owner's name; throws unless it is this user or root. Compared by uid where the JVM
    // tells its own (a uid without a name, as in containers, works too), else by principal.
    private static String checkOwner(Path p, PosixFileAttributes a, UserPrincipal me)
            throws IOException {
        UserPrincipal owner = a.owner();
        Object uid = uid(p);
        long mine = myUid();
        boolean ok;
        if (uid instanceof Integer && mine >= 0) {
            ok = (Integer) uid == 0 || ((Integer) uid).longValue() == mine;
        } else {
            ok = owner.equals(me) || Integer.valueOf(0).equals(uid);
        }
        if (ok) return owner.getName();
        throw new IOException("refusing the natives cache folder: " + p + " belongs to "
                + owner.getName() + (uid == null ? "" : " (uid " + uid + ")") + ", not to this user ("
                + (me != null ? me.getName() : System.getProperty("user.name"))
                + (mine >= 0 ? ", uid " + mine : "") + ") or root; another user could put their"
                + " code into this program. Use a folder of this user's own (kolvex.natives.cache)");
    }

    /**
     * This process's effective uid, or -1 where it cannot be told. On Linux from
     * /proc/self/status; elsewhere from the JDK's UnixSystem, but only when it found the user's
     * name (without one it leaves the uid at 0).
     */
    private static long myUid() {
        Long known = uidOfThisProcess;
        if (known == null) uidOfThisProcess = known = findUid();
        return known;
    }

    private static volatile Long uidOfThisProcess;

    private static long findUid() {
        try {
            for (String line : Files.readAllLines(Paths.get("/proc/self/status"), StandardCharsets.UTF_8)) {
                if (line.startsWith("Uid:")) return Long.parseLong(line.substring(4).trim().split("\\s+")[1]);
            }
        } catch (IOException | RuntimeException notLinux) {
            // below
        }
        try {
            Class<?> c = Class.forName("com.sun.security.auth.module.UnixSystem");
            Object u = c.getConstructor().newInstance();
            if (c.getMethod("getUsername").invoke(u) == null) return -1;
            Object uid = c.getMethod("getUid").invoke(u);
            return uid instanceof Long ? (Long) uid : -1;
        } catch (ReflectiveOperationException | LinkageError | RuntimeException e) {
            return -1;
        }
    }

    private static Object uid(Path p) {
        try {
            return Files.getAttribute(p, "unix:uid", LinkOption.NOFOLLOW_LINKS);
        } catch (IOException | UnsupportedOperationException | IllegalArgumentException e) {
            return null;
        }
    }

    private static boolean sticky(Path p) {
        try {
            Object mode = Files.getAttribute(p, "unix:mode", LinkOption.NOFOLLOW_LINKS);
            return mode instanceof Integer && (((Integer) mode) & 01000) != 0;
        } catch (IOException | UnsupportedOperationException | IllegalArgumentException e) {
            return false;
        }
    }

    // This user as a principal; null where the name does not resolve (then the uid decides).
    private static UserPrincipal currentUser() throws IOException {
        String name = System.getProperty("user.name", "");
        try {
            return FileSystems.getDefault().getUserPrincipalLookupService().lookupPrincipalByName(name);
        } catch (IOException | UnsupportedOperationException e) {
            if (myUid() >= 0) return null;
            throw new IOException("cannot tell who owns the natives cache: user " + name
                    + " not found (" + e + ")", e);
        }
    }

    /**
     * Whether the file is there and its bytes have the listed SHA-256. A file that is there but
     * not safe to load (a link, another user's, writable by others) throws. The bytes are
     * read through one descriptor opened without following links, and the file must be the
     * same one (same file key, size and time) before and after.
     */
    static boolean matches(Path file, String sha256) throws IOException {
        BasicFileAttributes before;
        try {
            before = attributes(file);
        } catch (NoSuchFileException absent) {
            return false;
        }
        if (before.isSymbolicLink() || !before.isRegularFile()) {
            throw new IOException("refusing " + file + ": not a regular file");
        }
        if (before instanceof PosixFileAttributes) {
            PosixFileAttributes a = (PosixFileAttributes) before;
            checkOwner(file, a, currentUser());
            Set<PosixFilePermission> perm = a.permissions();
            if (perm.contains(PosixFilePermission.GROUP_WRITE) || perm.contains(PosixFilePermission.OTHERS_WRITE)) {
                throw new IOException("refusing " + file + ": mode " + PosixFilePermissions.toString(perm)
                        + " lets other users write it");
            }
        }
        String got;
        try (FileChannel ch = FileChannel.open(file, StandardOpenOption.READ, LinkOption.NOFOLLOW_LINKS)) {
            got = sha256(ch);
        } catch (IOException e) {
            throw new IOException("cannot read " + file + ": " + osError(e), e);
        }
        BasicFileAttributes after = attributes(file);
        Object k1 = before.fileKey(), k2 = after.fileKey();
        boolean same = (k1 == null ? k2 == null : k1.equals(k2)) && before.size() == after.size()
                && before.lastModifiedTime().equals(after.lastModifiedTime());
        return same && got.equals(sha256);
    }

    private static BasicFileAttributes attributes(Path file) throws IOException {
        if (posix()) return Files.readAttributes(file, PosixFileAttributes.class, LinkOption.NOFOLLOW_LINKS);
        return Files.readAttributes(file, BasicFileAttributes.class, LinkOption.NOFOLLOW_LINKS);
    }

    private static FileChannel openLockFile(Path lockPath) throws IOException {
        try {
            if (posix()) {
                return FileChannel.open(lockPath, new HashSet<OpenOption>(Arrays.asList(
                        StandardOpenOption.CREATE, StandardOpenOption.WRITE, LinkOption.NOFOLLOW_LINKS)),
                        PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rw-------")));
            }
            return FileChannel.open(lockPath, StandardOpenOption.CREATE, StandardOpenOption.WRITE);
        } catch (IOException e) {
            throw new IOException("cannot open the lock file " + lockPath + ": " + osError(e), e);
        }
    }

    /**
     * The cache's lock, waited for up to LOCK_WAIT_MS: another JVM extracting holds it for a
     * moment only; one that holds it longer (stopped, hung) must not stop this start for ever.
     */
    private static FileLock lockWithin(FileChannel channel, Path lockPath) throws IOException {
        long waitMs = lockWaitMs();
        long deadline = System.nanoTime() + waitMs * 1_000_000L;
        while (true) {
            FileLock lock;
            try {
                lock = channel.tryLock();
            } catch (OverlappingFileLockException heldInThisJvm) {
                lock = null;  // another class loader of this JVM is extracting
            } catch (IOException e) {
                throw new IOException("cannot lock " + lockPath + ": " + osError(e), e);
            }
            if (lock != null) return lock;
            if (System.nanoTime() - deadline > 0) {
                throw new IOException("the natives cache is locked: another process has held "
                        + lockPath + " for more than " + waitMs + " ms (a stopped or hung JVM of"
                        + " this user?); the next open tries again");
            }
            try {
                Thread.sleep(LOCK_POLL_MS);
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
                throw new IOException("interrupted while waiting for " + lockPath, e);
            }
        }
    }

    private static long lockWaitMs() {
        String v = System.getProperty("kolvex.natives.lockWaitMs");
        if (v != null) {
            try {
                long ms = Long.parseLong(v.trim());
                if (ms >= 0) return ms;
            } catch (NumberFormatException ignored) {
                // the default below
            }
        }
        return LOCK_WAIT_MS;
    }

    /** The OS's words for a failed file operation: "Permission denied", "No space left on device". */
    static String osError(IOException e) {
        if (e instanceof FileSystemException) {
            FileSystemException f = (FileSystemException) e;
            if (f.getReason() != null) return f.getReason();
            if (e instanceof AccessDeniedException) return "Permission denied";
            if (e instanceof NoSuchFileException) return "No such file or directory";
            if (e instanceof FileAlreadyExistsException) return "File exists";
            if (e instanceof NotDirectoryException) return "Not a directory";
            return e.getClass().getSimpleName();
        }
        return e.getMessage() != null ? e.getMessage() : e.toString();
    }

    /** Copies the resource to a private temporary file beside target, checks it, renames it over. */
    private static void copyInto(String name, String sha256, Path target) throws IOException {
        Path dir = target.getParent();
        Path tmp;
        try {
            tmp = Files.createTempFile(dir, target.getFileName() + ".", ".tmp");  // 0600 on POSIX
        } catch (IOException e) {
            throw new IOException("cannot create a file in " + dir + ": " + osError(e), e);
        }
        try {
            MessageDigest md = sha256Digest();
            try (InputStream in = resource(name); FileChannel out = FileChannel.open(tmp,
                    StandardOpenOption.WRITE, LinkOption.NOFOLLOW_LINKS)) {
                byte[] buf = new byte[65536];
                for (int n; (n = in.read(buf)) > 0;) {
                    md.update(buf, 0, n);
                    write(out, ByteBuffer.wrap(buf, 0, n), tmp);
                }
            }
            String got = hex(md.digest());
            if (!got.equals(sha256)) {
                throw new IOException(name + " in the jar is damaged: SHA-256 " + got
                        + ", listed " + sha256);
            }
            try {
                Files.move(tmp, target, StandardCopyOption.ATOMIC_MOVE,
                        StandardCopyOption.REPLACE_EXISTING);
            } catch (AtomicMoveNotSupportedException e) {
                Files.move(tmp, target, StandardCopyOption.REPLACE_EXISTING);
            } catch (IOException e) {
                throw new IOException("cannot rename " + tmp + " to " + target + ": " + osError(e), e);
            }
        } finally {
            try {
                Files.deleteIfExists(tmp);
            } catch (IOException ignored) {
                tmp.toFile().deleteOnExit();
            }
        }
    }

    // Writes all of buf; a failure names the file and the OS's words (a full disk).
    private static void write(FileChannel out, ByteBuffer buf, Path file) throws IOException {
        try {
            while (buf.hasRemaining()) out.write(buf);
        } catch (IOException e) {
            throw new IOException("cannot write " + file + ": " + osError(e), e);
        }
    }

    static String sha256(FileChannel ch) throws IOException {
        MessageDigest md = sha256Digest();
        ByteBuffer buf = ByteBuffer.allocate(65536);
        while (ch.read(buf) >= 0) {
            buf.flip();
            md.update(buf);
            buf.clear();
        }
        return hex(md.digest());
    }

    private static MessageDigest sha256Digest() throws IOException {
        try {
            return MessageDigest.getInstance("SHA-256");
        } catch (NoSuchAlgorithmException e) {
            throw new IOException("no SHA-256 in this JVM", e);
        }
    }

    private static byte[] readAll(InputStream in) throws IOException {
        java.io.ByteArrayOutputStream out = new java.io.ByteArrayOutputStream();
        byte[] buf = new byte[4096];
        for (int n; (n = in.read(buf)) > 0;) out.write(buf, 0, n);
        return out.toByteArray();
    }

    private static String hex(byte[] bytes) {
        StringBuilder s = new StringBuilder(bytes.length * 2);
        for (byte b : bytes) s.append(String.format("%02x", b & 0xFF));
        return s.toString();
    }
}
