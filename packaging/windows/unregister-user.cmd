@echo off
rem Unregisters what register-user.cmd registered for the current user: the 64-bit
rem DLL with the 64-bit regsvr32 (64-bit Office and script hosts), the 32-bit DLL with the
rem 32-bit regsvr32 (VB6, 32-bit Office, the 32-bit script hosts). Run it from anywhere.
setlocal
set "here=%~dp0"
set "failed=0"
call :regsvr32s
if defined rs64 call :run "%rs64%" "%here%x64\Kestrow.dll" 64-bit
call :run "%rs32%" "%here%x86\Kestrow.dll" 32-bit
if "%failed%"=="1" exit /b 1
exit /b 0

rem The 64-bit regsvr32 is in System32, seen as Sysnative from a 32-bit prompt; the 32-bit one
rem is in SysWOW64 on 64-bit Windows and in System32 on 32-bit Windows.
:regsvr32s
set "rs64="
set "rs32=%SystemRoot%\System32\regsvr32.exe"
if not exist "%SystemRoot%\SysWOW64\regsvr32.exe" exit /b 0
set "rs32=%SystemRoot%\SysWOW64\regsvr32.exe"
set "rs64=%SystemRoot%\System32\regsvr32.exe"
if exist "%SystemRoot%\Sysnative\regsvr32.exe" set "rs64=%SystemRoot%\Sysnative\regsvr32.exe"
exit /b 0

:run
"%~1" /s /u /n /i:user "%~2"
if errorlevel 1 goto :failed
echo Unregistered the %~3 Kestrow.dll for %USERNAME%.
exit /b 0
:failed
echo Could not unregister the %~3 Kestrow.dll (%~2).
set "failed=1"
exit /b 0
