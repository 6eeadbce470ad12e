C:\FILES1  Utilities
C:\FILES2  Games
