// The boards driven directly: memory map, queue, steering strength, set-up errors, the
// billboard's interrupt request and the counter/timer's period.
