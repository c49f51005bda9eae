final class Fixture {
    /** first; with "quotes" */
    public static final int KIND_A = 1;
    public static final int KIND_B = 20;
    /** renamed */
    public static final int STATE_DOWN = -1;
    public static final int KIND_C = 300;
    static final Object[][] NAMES = {
        {KIND_A, "KIND_A"},
        {KIND_B, "KIND_B"},
        {KIND_C, "KIND_C"},
    };
}
