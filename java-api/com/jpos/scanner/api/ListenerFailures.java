package com.jpos.scanner.api;

import java.util.logging.Level;
import java.util.logging.Logger;

/**
 * What a delivering thread does with whatever an application's listener throws: it logs it and
 * carries on, so that one faulty listener call does not end the deliveries of every later scan.
 *
 * <p>Survived: every Exception and every Error that leaves the JVM able to go on once the
 * listener's frames are gone, including StackOverflowError (the overflowing frames are
 * unwound by the time we catch it), OutOfMemoryError (what the listener allocated is garbage
 * now; a JVM told to end on it, -XX:+ExitOnOutOfMemoryError, ends before we see it), assertion
 * errors under -ea, NoClassDefFoundError and ExceptionInInitializerError of a listener's
 * class. Passed on, ending the delivering thread: ThreadDeath (the thread was asked to end) and
 * InternalError and UnknownError (the JVM reports itself broken; carrying on could do harm).
 */
public final class ListenerFailures {
    private ListenerFailures() {}

    /** True for what must end the thread: it is logged and then to be rethrown. */
    public static boolean isFatal(Throwable t) {
        return t instanceof ThreadDeath || t instanceof InternalError || t instanceof UnknownError;
    }

    /**
     * Logs what a listener threw (where: which listener, on which device). Throws t itself
     * when it must end the thread; returns otherwise.
     */
    public static void handle(Logger log, String where, Throwable t) {
        boolean fatal = isFatal(t);
        try {
            log.log(fatal ? Level.SEVERE : Level.WARNING, where + " threw " + t
                    + (fatal ? "; the delivering thread ends" : "; deliveries go on"), t);
        } catch (Throwable logFailed) {
            // Logging itself may fail (out of memory); the delivery must still go on.
        }
        if (fatal) throwUnchecked(t);
    }

    /** An Exception for onError-style callbacks that take one: t itself, or t wrapped. */
    public static Exception asException(Throwable t) {
        return t instanceof Exception ? (Exception) t : new ListenerError(t);
    }

    /** An Error a listener threw, handed to callbacks that take an Exception. */
    public static final class ListenerError extends RuntimeException {
        private static final long serialVersionUID = 1L;

        ListenerError(Throwable cause) {
            super("the listener threw " + cause, cause);
        }
    }

    private static void throwUnchecked(Throwable t) {
        if (t instanceof Error) throw (Error) t;
        if (t instanceof RuntimeException) throw (RuntimeException) t;
        throw new IllegalStateException(t);
    }
}
