-- The sample database of scripts/demo: a small shop, in ASE's types, served to the real
-- FreeTDS driver by the project's TDS 5.0 server (tdsserver/README.md tells how
-- the SQLite file holds ASE's types).
CREATE TABLE Customers (
    CustomerID  INT NOT NULL PRIMARY KEY,
    Name        VARCHAR(40) NOT NULL,
    Email       VARCHAR(80),
    City        VARCHAR(40),
    Since       DATETIME,
    CreditLimit NUMERIC(10,2),
    Active      BIT NOT NULL DEFAULT 1,
    RowVersion  TIMESTAMP
);
INSERT INTO Customers (CustomerID, Name, Email, City, Since, CreditLimit, Active) VALUES
 (1, 'Ada Lindqvist',     'ada@lindqvist.example',  'Uppsala',   '2019-03-14 09:30:00', 5000.00, 1),
 (2, 'Bram de Wit',       'bram@dewit.example',     'Utrecht',   '2020-11-02 14:05:00', 1200.50, 1),
 (3, 'Chiara Rossi',      NULL,                     'Bologna',   '2018-07-21 11:00:00',  750.00, 0),
 (4, 'Dmitri Volkov',     'dv@volkov.example',      'Tallinn',   '2021-01-09 08:45:00', 3000.00, 1),
 (5, 'Eleni Papadaki',    'eleni@papadaki.example', 'Thessaloniki', '2022-05-30 16:20:00', NULL, 1),
 (6, 'Farid Haddad',      '',                       'Lyon',      '2017-12-01 10:10:00', 9800.00, 1),
 (7, 'Grace O''Connor',   'grace@oconnor.example',  'Cork',      '2023-02-17 13:37:00',  400.00, 1),
 (8, 'Hiro Tanaka',       'hiro@tanaka.example',    'Osaka',     '2016-09-08 07:15:00', 2500.00, 0);

CREATE TABLE Products (
    ProductID INT NOT NULL PRIMARY KEY,
    Name      VARCHAR(60) NOT NULL,
    UnitPrice MONEY NOT NULL,
    WeightKg  FLOAT NULL,
    InStock   INT NULL,
    Barcode   VARBINARY(16) NULL
);
INSERT INTO Products VALUES
 (1, 'Oak desk',          349.00, 32.5,  12, X'04123456789012'),
 (2, 'Desk lamp',          39.90,  1.2, 140, X'04987654321098'),
 (3, 'Office chair',      189.00, 14.0,   0, NULL),
 (4, 'Bookshelf',         129.50, 28.75,  7, X'04555666777888'),
 (5, 'Cable tray',         14.99,  0.4, NULL, NULL),
 (6, 'Monitor arm',        79.00,  3.1,  33, X'04111222333444');

CREATE TABLE Orders (
    OrderID    INT NOT NULL PRIMARY KEY,
    CustomerID INT NOT NULL REFERENCES Customers(CustomerID),
    OrderedAt  DATETIME NOT NULL,
    Total      NUMERIC(12,2),
    Note       TEXT
);
INSERT INTO Orders VALUES
 (1001, 1, '2024-01-15 10:02:11', 388.90, 'Deliver to the back door'),
 (1002, 2, '2024-01-16 15:47:00', 189.00, NULL),
 (1003, 4, '2024-02-01 09:12:45', 259.00, ''),
 (1004, 1, '2024-02-20 11:30:00',  79.00, 'Gift wrap, please'),
 (1005, 6, '2024-03-03 17:05:30', 698.00, NULL),
 (1006, 7, '2024-03-28 08:59:59',  54.89, 'Call before delivery');

CREATE TABLE "Order Lines" (
    OrderID   INT NOT NULL,
    LineNo    INT NOT NULL,
    ProductID INT NOT NULL,
    Quantity  INT NOT NULL,
    PRIMARY KEY (OrderID, LineNo)
);
INSERT INTO "Order Lines" VALUES
 (1001, 1, 1, 1), (1001, 2, 2, 1), (1002, 1, 3, 1), (1003, 1, 4, 2),
 (1004, 1, 6, 1), (1005, 1, 1, 2), (1006, 1, 2, 1), (1006, 2, 5, 1);

-- Hidden by the chooser: its name contains "sys".
CREATE TABLE SysAudit (
    AuditID INT NOT NULL PRIMARY KEY,
    Event   VARCHAR(80),
    At      DATETIME
);
INSERT INTO SysAudit VALUES (1, 'demo database created', strftime('%Y-%m-%d %H:%M:%S.000', 'now'));

-- Views are not listed either: only tables can be edited.
CREATE VIEW CustomerTotals AS
    SELECT c.Name, SUM(o.Total) AS Spent FROM Customers c JOIN Orders o USING (CustomerID) GROUP BY c.Name;
