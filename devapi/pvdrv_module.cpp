// PvDrv: the device API library of the serial and PC-card models.
