"""Route modules of the local test backend: one per service, plus the control routes."""
