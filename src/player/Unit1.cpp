// The player window comes here.
