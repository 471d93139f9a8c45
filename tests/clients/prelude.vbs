' What every client script here starts with: the counters, the checks and the collections' error
' numbers and sources. scripts/client-test puts this text in front of each script (after its
' Option Explicit), and a script ends with Finish.

Dim passed, failed
passed = 0
failed = 0

Sub Check(name, ok)
  If ok Then
    passed = passed + 1
  Else
    failed = failed + 1
    WScript.Echo "FAIL " & name
  End If
End Sub

' Compares a value with the expected one, and shows what came instead.
Sub CheckText(name, got, want)
  If got = want Then
    passed = passed + 1
  Else
    failed = failed + 1
    WScript.Echo "FAIL " & name & ": " & got
  End If
End Sub

' Compares a captured error with the expected number, source and description.
Sub CheckError(name, number, source, description, wantNumber, wantSource, wantDescription)
  If number = wantNumber And source = wantSource And description = wantDescription Then
    passed = passed + 1
  Else
    failed = failed + 1
    WScript.Echo "FAIL " & name & ": " & Hex(number) & " " & source & " " & description
  End If
End Sub

' The items of a collection in order, by position, joined with commas.
Function ItemsText(c)
  Dim i, s
  s = ""
  For i = 1 To c.Count
    If i > 1 Then s = s & ","
    s = s & c(i)
  Next
  ItemsText = s
End Function

' Prints the closing line and quits with the number of failed checks.
Sub Finish
  WScript.Echo passed & " passed, " & failed & " failed"
  WScript.Quit failed
End Sub

Const KestrowSource = "Kestrow.CKestrow"
Const StringSource = "Kestrow.CCollectionString"
Const ErrNotFound = &H80041F41
Const ErrHashSizeLocked = &H80041F42
Const ErrMatchCaseLocked = &H80041F45
Const ErrDuplicate = &H800401C9
Const ErrInvalidCall = &H80040005
Const ErrLocked = &H8004000A
Const ErrTypeMismatch = &H8004000D
