// PvWave32: the wave and mixer driver.
