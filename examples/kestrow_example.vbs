' A first look at Kestrow.dll from VBScript: add with keys and tags, read by key and position,
' loop with For Each both ways, and read a collection error from Err.
Option Explicit

Dim c, v, passed, failed
passed = 0
failed = 0
Sub Show(text, ok)
  WScript.Echo text
  If ok Then passed = passed + 1 Else failed = failed + 1
End Sub

Set c = CreateObject("Kestrow.CKestrow")
c.Add "apple", "A", "fruit"
c.Add 42, "answer"
c.Add "pear", "P", , "A"
Show "c(""a"") = " & c("a") & ", c(1) = " & c(1) & ", Count = " & c.Count, c("a") = "apple" And c(1) = "pear"
Show "Tag of A: " & c.Tag("A"), c.Tag("A") = "fruit"

Dim item, forwards, backwards
For Each item In c
  forwards = forwards & item & " "
Next
c.EnumDirection = 1
For Each item In c
  backwards = backwards & item & " "
Next
Show "For Each: " & forwards & "/ backwards: " & backwards, forwards = "pear apple 42 " And backwards = "42 apple pear "

On Error Resume Next
v = c("banana")
Show "Err: " & Hex(Err.Number) & " " & Err.Source & ": " & Err.Description, Err.Number = &H80041F41
On Error GoTo 0

WScript.Echo passed & " passed, " & failed & " failed"
WScript.Quit failed
