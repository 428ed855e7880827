// KdxUSB: the device API library of the USB models.
