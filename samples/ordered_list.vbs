' An ordered list: a to-do list kept in the order you give it, with Add before and after other
' items, Move, Sort, Find and For Each in both directions.
'   cscript //nologo ordered_list.vbs
' This sample checks its own results, so that the project's tests can run it: its last line says
' how many of those checks held.
Option Explicit

' The constants of the type library, which a script does not see.
Const colEnumDirBackward = 1
Const colEnumSortAscendingNoCase = 1
Const colEnumSortDescendingNoCase = 3

' The list as one line: "key=value" in collection order.
Function Listed(c)
  Dim i, s
  s = ""
  For i = 1 To c.Count
    If i > 1 Then s = s & ", "
    s = s & c.Key(i) & "=" & c(i)
  Next
  Listed = s
End Function

Dim todo, found, item, backwards
Set todo = CreateObject("Kestrow.CKestrow")
todo.Add "Write the report", "report"
todo.Add "Buy milk", "milk"
todo.Add "Call the bank", "bank", "urgent"         ' a tag: any text of your own
todo.Add "Book the train", "train", , "milk"        ' Before: ahead of "milk"
todo.Add "Water the plants", "plants", , , "report" ' After: behind "report"
WScript.Echo "Added:  " & Listed(todo)

todo.Move "bank", 1                  ' before the item at position 1: to the top
todo.Move "milk", , todo.Count       ' after the last one: to the end
WScript.Echo "Moved:  " & Listed(todo)
WScript.Echo "The tag of " & todo.Key(1) & ": " & todo.Tag(1)

todo.Sort colEnumSortAscendingNoCase ' by the values' text, ignoring case (also the default)
WScript.Echo "Sorted: " & Listed(todo)
todo.Sort colEnumSortDescendingNoCase
WScript.Echo "Descending: " & Listed(todo)

' Find returns a new collection of the items whose value matches a pattern (? * # [a-f] [!a-f]).
Dim foundB
Set found = todo.Find("B*")                  ' case-sensitive by default
WScript.Echo "B*:     " & Listed(found)
foundB = found.Count
Set found = todo.Find("*THE*", vbTextCompare)
WScript.Echo "*THE* ignoring case: " & Listed(found)

' For Each follows EnumDirection; positions stay as they are.
todo.EnumDirection = colEnumDirBackward
backwards = ""
For Each item In todo
  backwards = backwards & item & "; "
Next
WScript.Echo "Backwards: " & backwards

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
Expect "sorted descending", Listed(todo) = "report=Write the report, plants=Water the plants, " & _
  "bank=Call the bank, milk=Buy milk, train=Book the train"
Expect "B* found two", foundB = 2
Expect "*THE* found four", found.Count = 4 And found.Exists("train")
Expect "the first item seen backwards is the last", Left(backwards, 14) = "Book the train"
Expect "keys and tags stay with their items", todo.Tag("bank") = "urgent" And todo.Index("bank") = 3
WScript.Echo held & " passed, " & failed & " failed"
WScript.Quit failed
