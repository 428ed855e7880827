// LmNtDrv: the NT4 kernel-mode driver of the serial and PC-card models.
