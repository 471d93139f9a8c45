' Save and Load: writes a collection to a file, reads it into new collections (Load merges the
' file after the items a collection holds), and shows how an error reaches the script.
'   cscript //nologo save_load.vbs
' This sample checks its own results, so that the project's tests can run it: its last line says
' how many of those checks held.
Option Explicit

Dim fso, file, prices, copy, names, failedLoad
Set fso = CreateObject("Scripting.FileSystemObject")
file = fso.BuildPath(fso.GetSpecialFolder(2), "kestrow-sample-prices.kcol")   ' in %TEMP%

Set prices = CreateObject("Kestrow.CKestrow")
prices.Add 1.25, "apple", "fruit"
prices.Add 0.5, "lemon", "fruit"
prices.Add 3, "bread"
prices.Add DateSerial(2024, 6, 30), "offer ends"
prices.Save file, True              ' True: replace the file if it is there
WScript.Echo "Saved " & prices.Count & " items to " & file

' Load adds the file's items to those a collection holds: here, to one item of its own.
Set copy = CreateObject("Kestrow.CKestrow")
copy.Add 2, "milk"
copy.Load file
WScript.Echo "Loaded: " & copy.Count & " items; apple costs " & copy("apple") & _
  " (" & copy.Tag("apple") & "); the offer ends " & copy("offer ends")

' A key that is there already keeps its item, unless IgnoreDuplicates is False.
prices("apple") = 1.5
prices.Save file, True
copy.Load file
WScript.Echo "Loaded again: apple " & copy("apple")
copy.Load file, False
WScript.Echo "Loaded with IgnoreDuplicates False: apple " & copy("apple")

' A CCollectionString reads the same file, each value as its text.
Set names = CreateObject("Kestrow.CCollectionString")
names.Load file
WScript.Echo "As text: bread " & names("bread") & ", type " & TypeName(names("bread"))

' Errors: Err.Number is vbObjectError + the number of the reference (8004 here).
On Error Resume Next
copy.Load fso.BuildPath(fso.GetSpecialFolder(2), "kestrow-sample-missing.kcol")
failedLoad = (Err.Number = vbObjectError + 8004)
WScript.Echo "Error " & (Err.Number - vbObjectError) & " from " & Err.Source & ": " & _
  Replace(Err.Description, vbLf & vbLf, ": ")
On Error GoTo 0
fso.DeleteFile file

Dim held, failed
held = 0
failed = 0
Sub Expect(what, ok)
  If ok Then
    held = held + 1
  Else
    failed = failed + 1
    WScript.Echo "Unexpected: " & what
  End If
End Sub
Expect "merged after the own item", copy.Count = 5 And copy.Key(1) = "milk" And copy.Index("apple") = 2
Expect "values, types and tags", copy("apple") = 1.5 And VarType(copy("bread")) = vbInteger And _
  copy("offer ends") = DateSerial(2024, 6, 30) And copy.Tag("lemon") = "fruit"
Expect "text", names("bread") = "3" And names.Count = 4
Expect "error 8004", failedLoad
WScript.Echo held & " passed, " & failed & " failed"
WScript.Quit failed
