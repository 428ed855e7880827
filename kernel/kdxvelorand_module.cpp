// KdxVelorand: the plug-and-play kernel-mode driver of the PC-card model.
