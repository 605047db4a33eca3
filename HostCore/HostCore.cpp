// The host-core library: its exports come with the save-state container.
